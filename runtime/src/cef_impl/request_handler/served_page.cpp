#include "runtime/cef_impl/request_handler/served_page.h"

#include "runtime/cef_impl/request_handler/script_injection.h"

#include "lib/ascii.h"
#include "lib/html_encoding.h"
#include "lib/text.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace runtime {
namespace {

using sigmo::html::AsciiIncompatibleSign;
using sigmo::html::EncodingSource;

constexpr std::string_view kPageContentType = "content-type";
constexpr std::string_view kPageContentLength = "content-length";

std::string lower_label(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = sigmo::ascii_lower(c);
  }
  return out;
}

// A stale length would cut the rewritten page short.
void follow_new_body_length(sigmo::HeaderMap& headers, std::size_t length) {
  if (headers.remove(kPageContentLength) > 0) {
    headers.append(sigmo::HeaderName::parse(kPageContentLength).value(),
                   sigmo::HeaderValue::parse(std::to_string(length)).value());
  }
}

// A page that gets scripts is pinned to the encoding it is read in when that came from its own
// markup, or from nothing and a byte outside ASCII needs it: the charset parameter goes first
// among the Content-Type's parameters, where the browser reads it before any other (one the
// browser ignores stays behind it, as the handler wrote it). Then scripts in front of the page's
// own declaration cannot push it out of the browser's scan (past the first 1024 bytes once a tag
// that has no place in the head came first), and a page that declares nothing is read as UTF-8,
// the scripts' own text with it.
void declare_charset(sigmo::HeaderMap& headers, std::string_view encoding) {
  const std::string_view value = headers.first(kPageContentType)->bytes();
  const std::size_t at = sigmo::html::content_type_parameters_offset(value);
  const std::string declared = std::string(value.substr(0, at)) +
                               "; charset=" + lower_label(encoding) + std::string(value.substr(at));
  if (auto parsed = sigmo::HeaderValue::parse(declared)) {
    (void)headers.replace_first(kPageContentType, std::move(parsed).value());
  }
}

// ---- why a page is served as it came, each said once ----

void say_once(std::once_flag& said, std::string_view reason) {
  std::call_once(said, [&] {
    const std::string line =
        "[wendra-cef] served a page without its initialization scripts: " + std::string(reason) +
        "\n";
    std::fputs(line.c_str(), stderr);
  });
}

void say_several_content_types() {
  static std::once_flag said;
  say_once(said, "its Content-Type is given as several values, which the browser reads in its "
                 "own way");
}

void say_undeclared() {
  static std::once_flag said;
  say_once(said, "it declares no encoding and is not UTF-8");
}

void say_undeclared_outside_main_frame() {
  static std::once_flag said;
  say_once(said, "it declares no encoding and is not a main frame's document, which the browser "
                 "may read in the encoding of the page that holds it");
}

void say_sign(AsciiIncompatibleSign sign) {
  static std::once_flag escape;
  static std::once_flag nul;
  static std::once_flag label;
  switch (sign) {
  case AsciiIncompatibleSign::EscapeByte:
    say_once(escape, "it holds an escape byte, with which the browser may read it as ISO-2022-JP");
    return;
  case AsciiIncompatibleSign::NulInFirstTwoBytes:
    say_once(nul, "a NUL in its first two bytes, with which the browser may read it as UTF-16");
    return;
  case AsciiIncompatibleSign::ReplacementLabel:
    say_once(label, "a label of the replacement encoding stands in it as a value");
    return;
  case AsciiIncompatibleSign::None:
    return;
  }
}

void say_scripts_read_otherwise(std::string_view encoding) {
  static std::once_flag said;
  say_once(said, "a page in " + std::string(encoding) +
                     " would read a script otherwise than it was written");
}

void say_kept_for_encoding(std::string_view encoding) {
  static std::once_flag said;
  say_once(said,
           "a page in " + std::string(encoding) + " cannot take them where they would run first");
}

// ---- the decision ----

// An all-ASCII page reads alike in every encoding the browser may guess for a page that declares
// nothing: left undeclared, what it frames is read as before.
bool holds_non_ascii(const std::vector<std::uint8_t>& page) {
  return std::any_of(page.begin(), page.end(), [](std::uint8_t byte) { return byte > 0x7F; });
}

bool given_as_several_values(const sigmo::HeaderMap& headers) {
  const auto all = headers.all(kPageContentType);
  return all.size() > 1 || all.front().value.bytes().find(',') != std::string_view::npos;
}

// The encoding the road reads the page in, or none where the page stays as it came. Only a
// byte-order mark or a header label fixes the browser's reading; otherwise the bytes must show no
// sign that the browser may read the original in ISO-2022-JP, UTF-16 or replacement, the only
// encodings that read ASCII markup bytes otherwise. A page that declares nothing is read in its
// parent's encoding in a frame of the parent's origin, so only a main frame's is the road's to
// read.
std::optional<sigmo::html::DocumentEncoding>
encoding_to_serve_in(std::string_view content_type, std::string_view text, PageFrame frame) {
  sigmo::html::DocumentEncoding encoding = sigmo::html::document_encoding(content_type, text);
  if (encoding.source == EncodingSource::ByteOrderMark ||
      encoding.source == EncodingSource::ContentType) {
    return encoding;
  }
  if (encoding.source == EncodingSource::None) {
    if (frame != PageFrame::Main) {
      say_undeclared_outside_main_frame();
      return std::nullopt;
    }
    // Its bytes alone say what the browser guesses; only a UTF-8 body is certain to keep its tree.
    if (!sigmo::is_valid_utf8(text)) {
      say_undeclared();
      return std::nullopt;
    }
    encoding.name = "UTF-8";
  }
  if (const AsciiIncompatibleSign sign = sigmo::html::ascii_incompatible_sign(text, encoding.name);
      sign != AsciiIncompatibleSign::None) {
    say_sign(sign);
    return std::nullopt;
  }
  return encoding;
}

} // namespace

bool is_html_content_type(const sigmo::HeaderValue* content_type) {
  if (content_type == nullptr || !content_type->is_visible_ascii()) {
    return false;
  }
  const std::string_view value = content_type->bytes();
  const std::size_t type = std::min(value.find_first_not_of(" \t"), value.size());
  const std::size_t type_end = std::min(value.find_first_of(" \t;(", type), value.size());
  return sigmo::equals_ignoring_ascii_case(value.substr(type, type_end - type), "text/html");
}

void write_scripts_into_page(sigmo::HeaderMap& headers, std::vector<std::uint8_t>& body,
                             const std::vector<ScriptWithHash>& scripts, PageFrame frame) {
  if (given_as_several_values(headers)) {
    say_several_content_types();
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  const std::optional<sigmo::html::DocumentEncoding> encoding =
      encoding_to_serve_in(headers.first(kPageContentType)->bytes(), text, frame);
  if (!encoding) {
    return;
  }
  if (!scripts_read_as_written(encoding->name, scripts)) {
    say_scripts_read_otherwise(encoding->name);
    return;
  }
  std::optional<std::vector<std::uint8_t>> page =
      inject_init_scripts(body, scripts, encoding->name);
  if (!page) {
    say_kept_for_encoding(encoding->name);
    return;
  }
  body = std::move(*page);
  follow_new_body_length(headers, body.size());
  if (encoding->source == EncodingSource::Markup ||
      (encoding->source == EncodingSource::None && holds_non_ascii(body))) {
    declare_charset(headers, encoding->name);
  }
}

} // namespace runtime
