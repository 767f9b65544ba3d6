#include "runtime/cef_impl/request_handler/protocol_response.h"

#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/request_handler/csp_merge.h"
#include "runtime/cef_impl/request_handler/script_injection.h"

#include "lib/ascii.h"
#include "lib/html_encoding.h"
#include "lib/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace runtime {
namespace {

constexpr std::string_view kContentType = "content-type";
constexpr std::string_view kContentLength = "content-length";
constexpr std::string_view kContentSecurityPolicy = "content-security-policy";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return out;
}

// A stale length would cut the rewritten page short.
void follow_new_body_length(sigmo::HeaderMap& headers, std::size_t length) {
  if (headers.remove(kContentLength) > 0) {
    headers.append(sigmo::HeaderName::parse(kContentLength).value(),
                   sigmo::HeaderValue::parse(std::to_string(length)).value());
  }
}

// A page that gets scripts is pinned to the encoding it is read in when that came from its own
// markup or from nothing: the charset parameter goes first among the Content-Type's parameters,
// where the browser reads it before any other (one the browser ignores stays behind it, as the
// handler wrote it). Then
// scripts in front of the page's own declaration cannot push it out of the browser's scan (past
// the first 1024 bytes once a tag that has no place in the head came first), and a page that
// declares nothing is read as UTF-8, the scripts' own text with it.
void declare_charset(sigmo::HeaderMap& headers, std::string_view encoding) {
  const sigmo::HeaderValue* content_type = headers.first(kContentType);
  if (content_type == nullptr) {
    return;
  }
  const std::string_view value = content_type->bytes();
  const std::size_t at = sigmo::html::content_type_parameters_offset(value);
  const std::string declared = std::string(value.substr(0, at)) +
                               "; charset=" + lower_ascii(encoding) + std::string(value.substr(at));
  if (auto parsed = sigmo::HeaderValue::parse(declared)) {
    (void)headers.replace_first(kContentType, std::move(parsed).value());
  }
}

void say_once(std::once_flag& said, const std::string& line) {
  std::call_once(said, [&] { std::fputs(line.c_str(), stderr); });
}

void say_kept_for_encoding(std::string_view encoding) {
  static std::once_flag said;
  say_once(said, "[wendra-cef] served a page without its initialization scripts: a page in " +
                     std::string(encoding) + " cannot take them where they would run first\n");
}

void say_kept_undeclared() {
  static std::once_flag said;
  say_once(said, "[wendra-cef] served a page without its initialization scripts: it declares no "
                 "encoding and is not UTF-8\n");
}

// The page with the scripts, read as the browser reads the original under the handler's own
// headers; or the page as it is, said once for each reason.
void inject_into_page(ServedResponse& served, const std::vector<ScriptWithHash>& scripts) {
  const std::string_view content_type = served.headers.first(kContentType)->bytes();
  const std::string_view text(reinterpret_cast<const char*>(served.body.data()),
                              served.body.size());
  sigmo::html::DocumentEncoding encoding = sigmo::html::document_encoding(content_type, text);
  const bool declared_in_header_or_mark =
      encoding.source == sigmo::html::EncodingSource::ByteOrderMark ||
      encoding.source == sigmo::html::EncodingSource::ContentType;
  if (encoding.source == sigmo::html::EncodingSource::None) {
    // Its bytes alone say what the browser guesses; only a UTF-8 body is certain to keep its tree.
    if (!sigmo::is_valid_utf8(text)) {
      say_kept_undeclared();
      return;
    }
    encoding.name = "UTF-8";
  }
  std::optional<std::vector<std::uint8_t>> page =
      inject_init_scripts(served.body, scripts, encoding.name);
  if (!page) {
    say_kept_for_encoding(encoding.name);
    return;
  }
  served.body = std::move(*page);
  follow_new_body_length(served.headers, served.body.size());
  if (!declared_in_header_or_mark) {
    declare_charset(served.headers, encoding.name);
  }
}

void add_hashes_to_policy(sigmo::HeaderMap& headers, const std::vector<ScriptWithHash>& scripts) {
  const sigmo::HeaderValue* policy = headers.first(kContentSecurityPolicy);
  // A policy that is not visible ASCII is not text this code could rewrite; it stays as it is.
  if (policy == nullptr || !policy->is_visible_ascii()) {
    return;
  }
  std::string merged = add_script_hashes_to_csp(std::string(policy->bytes()), scripts);
  if (auto value = sigmo::HeaderValue::parse(merged)) {
    (void)headers.replace_first(kContentSecurityPolicy, std::move(value).value());
  }
}

// What the engine gets of a stored response, copied out so the cell is not held across engine
// calls.
struct HeaderCopy {
  std::uint16_t status = 0;
  sigmo::HeaderMap headers;
};

std::optional<HeaderCopy> copy_headers(const ResponseCell& cell) {
  return cell.with_read([](const std::optional<ServedResponse>& stored) {
    return stored ? std::optional(HeaderCopy{stored->status, stored->headers}) : std::nullopt;
  });
}

std::string mime_type_of(const std::optional<std::string>& content_type) {
  if (!content_type) {
    return "text/plain";
  }
  std::string_view value = *content_type;
  return std::string(sigmo::trim_white_space(value.substr(0, value.find(';'))));
}

} // namespace

bool is_html_content_type(const sigmo::HeaderValue* content_type) {
  if (content_type == nullptr || !content_type->is_visible_ascii()) {
    return false;
  }
  return lower_ascii(content_type->bytes()).starts_with("text/html");
}

ServedResponse prepare_served_response(const std::vector<ScriptWithHash>& scripts,
                                       sigmo::HttpResponse response) {
  const bool html = is_html_content_type(response.headers.first(kContentType));
  ServedResponse served{response.status.value(), response.version, std::move(response.headers),
                        std::move(response.body).into_owned(), 0};
  if (html && !scripts.empty()) {
    inject_into_page(served, scripts);
  }
  add_hashes_to_policy(served.headers, scripts);
  return served;
}

void complete_protocol_response(const ScriptList& scripts, const ResponseCell& cell,
                                ProtocolWork& work, ProtocolWork::Ticket ticket,
                                sigmo::HttpResponse response) {
  ServedResponse served = prepare_served_response(*scripts, std::move(response));
  std::optional<ServedResponse> replaced = cell.with_write(
      [&](std::optional<ServedResponse>& slot) { return std::exchange(slot, std::move(served)); });
  replaced.reset();
  (void)work.resume(ticket, ProtocolWork::Resume::Continue);
}

void write_response_headers(const ResponseCell& cell, cef_response_t* response,
                            std::int64_t* response_length, cef_string_t* /*redirect_url*/) {
  if (response == nullptr) {
    return;
  }
  std::optional<HeaderCopy> copy = copy_headers(cell);
  if (!copy) {
    return;
  }
  call_method(response, &cef_response_t::set_status, static_cast<int>(copy->status));
  std::optional<std::string> content_type;
  for (const sigmo::Header& header : copy->headers) {
    if (!header.value.is_visible_ascii()) {
      continue;
    }
    const EngineString name(header.name.as_str());
    const EngineString value(header.value.bytes());
    call_method(response, &cef_response_t::set_header_by_name, name.get(), value.get(), 0);
    if (header.name.as_str() == kContentType) {
      content_type = std::string(header.value.bytes());
    }
  }
  const EngineString cache_control_name("Cache-Control");
  const EngineString no_store("no-store");
  call_method(response, &cef_response_t::set_header_by_name, cache_control_name.get(),
              no_store.get(), 1);
  const EngineString mime_type(mime_type_of(content_type));
  call_method(response, &cef_response_t::set_mime_type, mime_type.get());
  if (response_length != nullptr) {
    *response_length = -1; // read until `read` answers false
  }
}

bool read_response_body(const ResponseCell& cell, void* data_out, int bytes_to_read,
                        int* bytes_read) {
  if (bytes_to_read < 0) {
    return false;
  }
  const std::size_t n = cell.with_write([&](std::optional<ServedResponse>& stored) {
    if (!stored) {
      return std::size_t{0};
    }
    const std::size_t start = std::min(stored->read_offset, stored->body.size());
    const std::size_t count =
        std::min(stored->body.size() - start, static_cast<std::size_t>(bytes_to_read));
    if (count > 0) {
      std::memcpy(data_out, stored->body.data() + start, count);
    }
    stored->read_offset += count;
    return count;
  });
  if (bytes_read == nullptr) {
    return false;
  }
  *bytes_read = static_cast<int>(n);
  return n > 0;
}

} // namespace runtime
