// HTML parsing and serialization of arbitrary bytes: the tree is built, searched and serialized
// without fault, the serialization is valid UTF-8 and the same every time, and it parses again.
#include "fuzz_input.h"

#include "lib/html.h"
#include "lib/text.h"

#include <string>

namespace {

using sigmo::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sigmo::html::Document document = sigmo::html::parse_document(bytes);
  const std::string page = sigmo::html::serialize(document.node());
  check(sigmo::is_valid_utf8(page), "a serialized page is valid UTF-8");
  check(sigmo::html::serialize(document.node()) == page, "serialization is deterministic");

  const sigmo::html::Node* head = sigmo::html::first_element_by_type(document.node(), "head");
  const sigmo::html::Node* body = sigmo::html::first_element_by_type(document.node(), "BODY");
  check(head != nullptr && body != nullptr, "a parsed document has a head and a body");

  sigmo::html::Document again = sigmo::html::parse_document(page);
  const std::string page_again = sigmo::html::serialize(again.node());
  // Not checked equal to `page`: gumbo follows an older tree-construction text than browsers in a
  // few foreign-content corners (an end tag "p" inside SVG), where a second parse differs.
  check(sigmo::is_valid_utf8(page_again), "a reparsed page serializes to valid UTF-8");
  return 0;
}
