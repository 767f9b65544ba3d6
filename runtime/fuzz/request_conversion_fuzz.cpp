// The engine's request as the framework's request, over arbitrary URLs, methods, headers and post
// data: the URL is the URL parser's, the method the given token or GET, the headers exactly the
// valid pairs grouped by name, the body the byte and file elements in order, and every engine
// object is released.
#include "fuzz_input.h"
#include "scratch_folder.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/request_handler/request_conversion.h"

#include "lib/text.h"

#include "cef_sim/control.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Kind = cef_sim::PostElementSpec::Kind;
using sigmo::fuzz::check;

std::vector<std::pair<std::string, std::string>> header_pairs(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      pairs.emplace_back(sigmo::utf8_lossy(line.substr(0, colon)),
                         sigmo::utf8_lossy(line.substr(colon + 1)));
  }
  return pairs;
}

// One file element's content, written once per process.
const std::filesystem::path& element_file() {
  static const std::filesystem::path path = [] {
    auto file = sigmo::fuzz::scratch_folder() / "element.bin";
    std::ofstream(file, std::ios::binary) << "[file]";
    return file;
  }();
  return path;
}

// A file without read permission, written once per process. Root reads it all the same.
const std::filesystem::path& locked_file() {
  static const std::filesystem::path path = [] {
    auto file = sigmo::fuzz::scratch_folder() / "locked.bin";
    std::ofstream(file, std::ios::binary) << "[locked]";
    std::filesystem::permissions(file, std::filesystem::perms::none);
    return file;
  }();
  return path;
}

std::string locked_content() {
  return ::access(locked_file().c_str(), R_OK) == 0 ? "[locked]" : "";
}

void check_headers(const sigmo::HeaderMap& headers,
                   const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::size_t valid = 0;
  for (const auto& [name, value] : pairs) {
    if (!sigmo::HeaderName::parse(name).ok() || !sigmo::HeaderValue::parse(value).ok())
      continue;
    ++valid;
    bool found = false;
    for (const sigmo::Header& header : headers)
      found = found || (header.name == sigmo::HeaderName::parse(name).value() &&
                        header.value.bytes() == sigmo::HeaderValue::parse(value)->bytes());
    check(found, "every valid header pair is kept");
  }
  std::size_t kept = 0;
  for ([[maybe_unused]] const sigmo::Header& header : headers)
    ++kept;
  check(kept == valid, "only the valid header pairs are kept");
}

} // namespace

// The input is "url\0method\0headers\0kinds\0element\0element...": one post element per letter
// of "kinds" (B bytes, taken from the next field; F a readable file; X a missing file; D a
// folder; U a file whose read fails once it is open; P a file without read permission; E empty;
// M a null entry), no post data when "kinds" is empty, a null URL when "url" is "<null>". The
// engine's strings are UTF-16, so the URL, method and header texts are given as valid UTF-8. A
// file that cannot be read adds nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (cef_sim::reset(), true);
  (void)ready;
  sigmo::fuzz::FuzzInput input(data, size);
  cef_sim::RequestSpec spec;
  const std::string url = sigmo::utf8_lossy(input.field());
  spec.url = url == "<null>" ? std::nullopt : std::optional<std::string>(url);
  spec.method = sigmo::utf8_lossy(input.field());
  spec.headers = header_pairs(input.field());
  const std::string_view kinds = input.field();
  std::string expected_body;
  if (!kinds.empty()) {
    spec.post.emplace();
    for (char kind : kinds.substr(0, 8)) {
      switch (kind) {
      case 'B': {
        const std::string_view bytes = input.field();
        spec.post->push_back({Kind::Bytes, std::string(bytes)});
        expected_body += bytes;
        break;
      }
      case 'F':
        spec.post->push_back({Kind::File, element_file().string()});
        expected_body += "[file]";
        break;
      case 'X':
        spec.post->push_back({Kind::File, "/nonexistent/sigmo-fuzz"});
        break;
      case 'D':
        spec.post->push_back({Kind::File, sigmo::fuzz::scratch_folder().string()});
        break;
      case 'U':
        // Opens for anyone, root included; reading at offset 0 fails.
        spec.post->push_back({Kind::File, "/proc/self/mem"});
        break;
      case 'P':
        spec.post->push_back({Kind::File, locked_file().string()});
        expected_body += locked_content();
        break;
      case 'E':
        spec.post->push_back({Kind::Empty, ""});
        break;
      default:
        spec.post->push_back({Kind::Missing, ""});
        break;
      }
    }
  }
  const auto pairs = spec.headers;
  const std::string method = spec.method;
  cef_request_t* request = cef_sim::make_request(std::move(spec));

  const std::optional<sigmo::Url> read_url = runtime::read_request_url(request);
  const auto parsed = sigmo::Url::parse(url);
  check(read_url.has_value() == (url != "<null>" && parsed.ok()),
        "the URL converts exactly when it parses");
  check(!read_url || read_url->href() == parsed->href(), "the URL is the parser's");

  const sigmo::Method read_method = runtime::read_request_method(request);
  const auto given_method = sigmo::Method::parse(method);
  check(read_method.as_str() == (given_method.ok() ? std::string_view(method) : "GET"),
        "the method is the given token, or GET");

  sigmo::HeaderMap headers = runtime::read_request_headers(request);
  check_headers(headers, pairs);

  std::vector<std::uint8_t> body = runtime::read_request_body(request);
  check(std::string(body.begin(), body.end()) == expected_body,
        "the body is the byte and file elements in order");

  if (read_url) {
    const sigmo::HttpRequest converted =
        runtime::make_http_request(read_method, *read_url, std::move(headers), std::move(body));
    check(converted.uri == read_url->href(), "the request's URI is the URL's serialization");
  }
  runtime::engine_release(request);
  check(cef_sim::ledger().zero(), "every engine object and string is released");
  cef_sim::clear_calls();
  return 0;
}
