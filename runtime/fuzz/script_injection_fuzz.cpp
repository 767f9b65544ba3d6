// The served-response rewrite over arbitrary headers, bodies and scripts: an HTML page gets
// scripts unless its Content-Type is given as several values, its encoding cannot take them or
// read them as written, it declares none and is not UTF-8 or not a main frame's document, or
// neither a byte-order mark nor the header fixed its encoding and its bytes show a sign of an
// encoding that reads markup otherwise; it is then
// the page's own bytes with the scripts' elements inserted at one offset, which lies on a token
// boundary of the document's prefix (after a byte-order mark, never inside a comment, doctype or
// tag, nowhere past the page's own head tag). Its Content-Type is kept, or gains one charset
// parameter, first, naming the encoding the page is read in when the page declared it in markup,
// or declared nothing and holds a byte outside ASCII once served. A Content-Length follows the new
// body, and everything else is untouched.
#include "fuzz_input.h"

#include "runtime/cef_impl/request_handler/protocol_response.h"
#include "runtime/cef_impl/request_handler/script_hash.h"
#include "runtime/cef_impl/request_handler/script_injection.h"
#include "runtime/cef_impl/request_handler/served_page.h"

#include "lib/ascii.h"
#include "lib/html_encoding.h"
#include "lib/html_prefix.h"
#include "lib/text.h"

#include <string>
#include <vector>

namespace {

using sigmo::fuzz::check;
using sigmo::html::PrefixToken;

// "Name: value" lines; lines that are no valid header are left out.
sigmo::HeaderMap headers_of(std::string_view block) {
  sigmo::HeaderMap headers;
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    std::string_view value = line.substr(colon + 1);
    if (value.starts_with(' '))
      value.remove_prefix(1);
    (void)headers.append(line.substr(0, colon), value);
  }
  return headers;
}

// Whether scripts written at `at` land on a boundary of the prefix's tokens (lib's own fuzz target
// checks the tokens): after a token, or before one the text ends inside.
bool on_a_prefix_boundary(std::string_view body, std::size_t at) {
  sigmo::html::PrefixReader reader(body);
  bool boundary = at == 0 && !body.starts_with("\xEF\xBB\xBF");
  while (std::optional<PrefixToken> token = reader.next()) {
    boundary = boundary || (token->closed ? at == token->end : at == token->begin);
  }
  return boundary;
}

// The offsets at which the page is the body with `inserted` written in.
std::vector<std::size_t> insertion_offsets(std::string_view body, std::string_view page,
                                           std::string_view inserted) {
  std::vector<std::size_t> offsets;
  if (page.size() != body.size() + inserted.size())
    return offsets;
  std::size_t same = 0;
  while (same < body.size() && page[same] == body[same])
    ++same;
  for (std::size_t at = 0; at <= same; ++at) {
    if (page.substr(at, inserted.size()) == inserted &&
        page.substr(at + inserted.size()) == body.substr(at))
      offsets.push_back(at);
  }
  return offsets;
}

} // namespace

// Which document the page is: another frame's where the header block holds the line "@sub" (a
// line without a colon is no header).
runtime::PageFrame frame_of(std::string_view block) {
  const std::size_t at = block.find("@sub");
  const bool line_start = at == 0 || (at != std::string_view::npos && block[at - 1] == '\n');
  const bool line_end =
      at != std::string_view::npos && (at + 4 == block.size() || block[at + 4] == '\n');
  return line_start && line_end ? runtime::PageFrame::Other : runtime::PageFrame::Main;
}

bool holds_non_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F)
      return true;
  }
  return false;
}

// The input is "headers\0script\0script\0body".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sigmo::fuzz::FuzzInput input(data, size);
  sigmo::HttpResponse response;
  const std::string_view header_block = input.field();
  const runtime::PageFrame frame = frame_of(header_block);
  response.headers = headers_of(header_block);
  std::vector<wendra::InitializationScript> given;
  for (int i = 0; i < 2; ++i) {
    std::string_view script = input.field();
    if (!script.empty())
      given.push_back({std::string(script), i == 1});
  }
  const std::string_view body = input.rest();
  response.body = std::vector<std::uint8_t>(body.begin(), body.end());
  const sigmo::HeaderMap sent = response.headers;
  const std::vector<runtime::ScriptWithHash> scripts = runtime::hash_init_scripts(given);

  const runtime::ServedResponse served =
      runtime::prepare_served_response(scripts, frame, std::move(response));
  const std::string page(served.body.begin(), served.body.end());
  const bool html = runtime::is_html_content_type(sent.first("Content-Type"));
  check(served.read_offset == 0 && served.status == 200, "the status and offset are kept");
  const sigmo::HeaderValue* sent_type = sent.first("Content-Type");
  const sigmo::HeaderValue* served_type = served.headers.first("Content-Type");
  if (!html || scripts.empty()) {
    check(page == body, "a page without scripts or that is not HTML is served unchanged");
    return 0;
  }
  const bool several_values =
      sent.all("Content-Type").size() > 1 || sent_type->bytes().find(',') != std::string_view::npos;
  const sigmo::html::DocumentEncoding encoding =
      sigmo::html::document_encoding(sent_type->bytes(), body);
  const bool declares_nothing = encoding.source == sigmo::html::EncodingSource::None;
  const bool certain = encoding.source == sigmo::html::EncodingSource::ByteOrderMark ||
                       encoding.source == sigmo::html::EncodingSource::ContentType;
  const std::string_view read_in = declares_nothing ? "UTF-8" : encoding.name;
  if (several_values ||
      (declares_nothing && (frame != runtime::PageFrame::Main || !sigmo::is_valid_utf8(body))) ||
      (!certain && sigmo::html::ascii_incompatible_sign(body, read_in) !=
                       sigmo::html::AsciiIncompatibleSign::None) ||
      !runtime::scripts_read_as_written(read_in, scripts) ||
      !runtime::encoding_takes_scripts(read_in,
                                       body.substr(0, sigmo::html::head_insertion_offset(body)))) {
    check(page == body && served_type->bytes() == sent_type->bytes(),
          "a page that cannot take the scripts is served unchanged");
    return 0;
  }
  if ((declares_nothing && holds_non_ascii(page)) ||
      encoding.source == sigmo::html::EncodingSource::Markup) {
    const std::string_view type = sent_type->bytes();
    const std::size_t at = sigmo::html::content_type_parameters_offset(type);
    std::string declared(read_in);
    for (char& c : declared)
      c = sigmo::ascii_lower(c);
    check(served_type->bytes() == std::string(type.substr(0, at)) + "; charset=" + declared +
                                      std::string(type.substr(at)),
          "the encoding the page is read in is named first in its Content-Type");
    check(sigmo::html::content_type_charset(served_type->bytes()) == read_in,
          "the browser reads the named encoding");
  } else {
    check(served_type->bytes() == sent_type->bytes(),
          "a header's or mark's encoding stays alone, and an all-ASCII page stays undeclared");
  }
  std::string inserted;
  for (const auto& script : scripts)
    inserted += "<script>" + script.script + "</script>";
  bool on_boundary = false;
  for (std::size_t at : insertion_offsets(body, page, inserted))
    on_boundary = on_boundary || on_a_prefix_boundary(body, at);
  check(on_boundary, "the scripts are inserted at one offset, on a boundary of the prefix");
  if (sent.contains("Content-Length")) {
    const sigmo::HeaderValue* length = served.headers.first("Content-Length");
    check(length != nullptr && length->bytes() == std::to_string(page.size()),
          "a Content-Length follows the rewritten body");
  }
  return 0;
}
