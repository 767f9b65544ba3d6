/*
 * Reads an engine request into the program's own HTTP types. URL and method come from engine
 * strings. The body is the concatenation of the post data elements, raw bytes and file contents
 * alike, in element order. Headers come from the engine's string multimap, and each engine string
 * obtained here is cleared or freed.
 */
#include "runtime/cef_impl/request_handler/request_conversion.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"

#include "lib/file_io.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace runtime {
namespace {

void append_bytes_element(cef_post_data_element_t* element, std::vector<std::uint8_t>& body) {
  const std::size_t count = call_method(element, &cef_post_data_element_t::get_bytes_count);
  if (count == 0) {
    return;
  }
  // Zero-filled, and the insert below takes only what get_bytes reports as copied.
  std::vector<std::uint8_t> buffer(count, 0);
  const std::size_t copied =
      call_method(element, &cef_post_data_element_t::get_bytes, count, buffer.data());
  // min keeps a larger reported copy count from running past the buffer.
  body.insert(body.end(), buffer.begin(), buffer.begin() + std::min(copied, count));
}

// A file that cannot be read adds nothing; the request goes on with the other elements.
void append_file_element(cef_post_data_element_t* element, std::vector<std::uint8_t>& body) {
  const std::string path =
      take_userfree_string(call_method(element, &cef_post_data_element_t::get_file));
  // The whole file is read into memory and appended after the earlier elements.
  if (std::optional<std::vector<std::uint8_t>> content = sigmo::read_whole_file(path)) {
    body.insert(body.end(), content->begin(), content->end());
  }
}

// The text of a multimap entry; a value that is not well-formed UTF-16 counts as empty.
std::string read_exact_string(const cef_string_t& text) {
  // A null or empty string gives "" without any conversion.
  if (text.str == nullptr || text.length == 0) {
    return {};
  }
  cef_string_utf8_t utf8{};
  // A failed conversion yields "" rather than partial text.
  const int well_formed = cef_string_utf16_to_utf8(text.str, text.length, &utf8);
  std::string out =
      well_formed != 0 && utf8.str != nullptr ? std::string(utf8.str, utf8.length) : std::string();
  // Cleared on every path, so the converted buffer is always freed.
  cef_string_utf8_clear(&utf8);
  return out;
}

void append_values_of(cef_string_multimap_t map, const cef_string_t& key,
                      std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string name = read_exact_string(key);
  // Every value under the key, in the multimap's order, becomes one (name, value) pair.
  const std::size_t count = cef_string_multimap_find_count(map, &key);
  for (std::size_t i = 0; i < count; ++i) {
    cef_string_t value{};
    (void)cef_string_multimap_enumerate(map, &key, i, &value);
    pairs.emplace_back(name, read_exact_string(value));
    // Each enumerated value is freed once its text is copied.
    cef_string_utf16_clear(&value);
  }
}

// Engine keys in index order, each key's values once (the first time the key comes up).
std::vector<std::pair<std::string, std::string>> read_header_pairs(cef_request_t* request) {
  std::vector<std::pair<std::string, std::string>> pairs;
  cef_string_multimap_t map = cef_string_multimap_alloc();
  call_method(request, &cef_request_t::get_header_map, map);
  // append_values_of takes all values of a key at once, so a key met again at a later index must
  // be skipped or its values would repeat.
  std::vector<std::u16string> seen;
  const std::size_t size = cef_string_multimap_size(map);
  for (std::size_t index = 0; index < size; ++index) {
    cef_string_t key{};
    (void)cef_string_multimap_key(map, index, &key);
    std::u16string key_text(key.str == nullptr ? u"" : std::u16string_view(key.str, key.length));
    // Example: keys Accept, Cookie, Accept at indexes 0 to 2 give Accept's values, then Cookie's,
    // and nothing for index 2.
    if (std::find(seen.begin(), seen.end(), key_text) == seen.end()) {
      seen.push_back(std::move(key_text));
      append_values_of(map, key, pairs);
    }
    cef_string_utf16_clear(&key);
  }
  // Freed only after all keys and values are copied out.
  cef_string_multimap_free(map);
  return pairs;
}

} // namespace

std::optional<sigmo::Url> read_request_url(cef_request_t* request) {
  const std::string text = take_userfree_string(call_method(request, &cef_request_t::get_url));
  auto url = sigmo::Url::parse(text);
  if (!url) {
    return std::nullopt;
  }
  return std::move(url).value();
}

std::vector<std::uint8_t> read_request_body(cef_request_t* request) {
  std::vector<std::uint8_t> body;
  // get_post_data hands over a reference; null means a request without post data, which gives an
  // empty body.
  auto post_data =
      EngineRef<cef_post_data_t>::adopt(call_method(request, &cef_request_t::get_post_data));
  if (!post_data) {
    return body;
  }
  std::size_t count = call_method(post_data.get(), &cef_post_data_t::get_element_count);
  std::vector<cef_post_data_element_t*> elements(count, nullptr);
  // get_elements writes back the number it filled, and the vector is cut to that number if it is
  // smaller.
  call_method(post_data.get(), &cef_post_data_t::get_elements, &count, elements.data());
  elements.resize(std::min(count, elements.size()));
  for (cef_post_data_element_t* raw : elements) {
    // Each element is adopted, so its reference is released after use; null entries are skipped.
    auto element = EngineRef<cef_post_data_element_t>::adopt(raw);
    if (!element) {
      continue;
    }
    switch (call_method(element.get(), &cef_post_data_element_t::get_type)) {
    case PDE_TYPE_BYTES:
      append_bytes_element(element.get(), body);
      break;
    case PDE_TYPE_FILE:
      append_file_element(element.get(), body);
      break;
    // Other element types add nothing to the body.
    default:
      break;
    }
  }
  return body;
}

sigmo::HeaderMap read_request_headers(cef_request_t* request) {
  sigmo::HeaderMap headers;
  for (const auto& [name, value] : read_header_pairs(request)) {
    // The system defines nothing for a header the HTTP types refuse; it is left out.
    (void)headers.append(name, value);
  }
  return headers;
}

PageFrame read_page_frame(cef_request_t* request) {
  // Only main-frame resources count as Main; subframes and subresources are Other.
  return call_method(request, &cef_request_t::get_resource_type) == RT_MAIN_FRAME
             ? PageFrame::Main
             : PageFrame::Other;
}

sigmo::Method read_request_method(cef_request_t* request) {
  const std::string text = take_userfree_string(call_method(request, &cef_request_t::get_method));
  auto method = sigmo::Method::parse(text);
  // A method that does not parse falls back to GET.
  return method ? std::move(method).value() : sigmo::Method::get();
}

sigmo::HttpRequest make_http_request(sigmo::Method method, const sigmo::Url& url,
                                     sigmo::HeaderMap headers, std::vector<std::uint8_t> body) {
  sigmo::HttpRequest request;
  request.method = std::move(method);
  // The URI is the href of the parsed URL, not the engine's raw text.
  request.uri = url.href();
  request.headers = std::move(headers);
  request.body = std::move(body);
  return request;
}

} // namespace runtime
