// The served-response rewrite over arbitrary headers, bodies and scripts: only an HTML page that
// is UTF-8 is rewritten, the rewritten page is UTF-8 with the scripts first in its head (in
// order, text intact), a Content-Length follows the new body, and everything else is untouched.
#include "fuzz_input.h"

#include "runtime/cef_impl/request_handler/protocol_response.h"
#include "runtime/cef_impl/request_handler/script_hash.h"

#include "lib/html.h"
#include "lib/text.h"

#include <string>
#include <vector>

namespace {

using sigmo::fuzz::check;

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

// A script whose text the parser gives back unchanged inside a "script" element: no markup, no
// CR (line breaks are normalised), and none of the controls and noncharacters that gumbo reads
// as U+FFFD (browsers keep them).
bool survives_parse(std::string_view script) {
  if (!sigmo::is_valid_utf8(script) || script.find_first_of("<\r") != std::string_view::npos)
    return false;
  for (char32_t c : sigmo::decode_utf8_lossy(script)) {
    const bool control =
        (c < 0x20 && c != '\t' && c != '\n' && c != '\f') || (c >= 0x7F && c <= 0x9F);
    const bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
    if (control || noncharacter)
      return false;
  }
  return true;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

void check_scripts_lead_the_head(const std::string& page,
                                 const std::vector<runtime::ScriptWithHash>& scripts) {
  sigmo::html::Document document = sigmo::html::parse_document(page);
  const sigmo::html::Node* head = sigmo::html::first_element_by_type(document.node(), "head");
  check(head != nullptr && head->child_count() >= scripts.size(), "the head holds the scripts");
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const sigmo::html::Node& element = head->child(i);
    check(element.is_html_element("script") && element.attributes().empty(),
          "each script is a plain script element at the head's start");
    const std::string text = element.child_count() == 1 ? element.child(0).data() : "";
    check(text == scripts[i].script, "each script's text is intact and in list order");
  }
}

} // namespace

// The input is "headers\0script\0script\0body".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sigmo::fuzz::FuzzInput input(data, size);
  sigmo::HttpResponse response;
  response.headers = headers_of(input.field());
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
      runtime::prepare_served_response(scripts, std::move(response));
  const std::string page = text_of(served.body);
  const bool html = runtime::is_html_content_type(sent.first("Content-Type"));
  check(served.read_offset == 0 && served.status == 200, "the status and offset are kept");
  if (!html || !sigmo::is_valid_utf8(body)) {
    check(page == body, "a page that is not UTF-8 HTML is served unchanged");
    return 0;
  }
  bool scripts_survive = true;
  for (const auto& script : scripts)
    scripts_survive = scripts_survive && survives_parse(script.script);
  if (scripts_survive) {
    check(sigmo::is_valid_utf8(page), "a rewritten page is UTF-8");
    check_scripts_lead_the_head(page, scripts);
  }
  if (sent.contains("Content-Length")) {
    const sigmo::HeaderValue* length = served.headers.first("Content-Length");
    check(length != nullptr && length->bytes() == std::to_string(page.size()),
          "a Content-Length follows the rewritten body");
  }
  return 0;
}
