// HTML parsing and serialization of arbitrary bytes: the tree is built, searched and serialized
// without fault, the serialization is valid UTF-8 and the same every time, and it parses again.
// A page without foreign content gains no kind of element and no attribute when its serialization
// is parsed again: what it kept inert stays inert once served. (More elements of a kind it has
// are allowed: foster parenting can nest a "p" in a "p" or an "a" in an "a", which the standard's
// serialization reads back as siblings, the formatting elements cloned.)
#include "fuzz_input.h"

#include "lib/html.h"
#include "lib/text.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using sigmo::fuzz::check;
using sigmo::html::Node;

// The element names of a tree, and its attributes by name and value.
struct Census {
  std::set<std::string> elements;
  std::set<std::string> attributes;
  bool foreign = false; // an SVG or MathML element is in the tree
};

Census take_census(const Node& root) {
  Census census;
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node->kind() == sigmo::html::NodeKind::Element) {
      census.elements.insert(node->local_name());
      census.foreign = census.foreign || node->name_space() != sigmo::html::Namespace::Html;
      for (const sigmo::html::Attribute& attribute : node->attributes())
        census.attributes.insert(attribute.local_name + '=' + attribute.value);
    }
    for (std::size_t i = 0; i < node->child_count(); ++i)
      pending.push_back(&node->child(i));
  }
  return census;
}

bool gains(const std::set<std::string>& before, const std::set<std::string>& after) {
  return !std::includes(before.begin(), before.end(), after.begin(), after.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sigmo::html::Document document = sigmo::html::parse_document(bytes);
  const std::string page = sigmo::html::serialize(document.node());
  check(sigmo::is_valid_utf8(page), "a serialized page is valid UTF-8");
  check(sigmo::html::serialize(document.node()) == page, "serialization is deterministic");

  const Node* head = sigmo::html::first_element_by_type(document.node(), "head");
  const Node* body = sigmo::html::first_element_by_type(document.node(), "BODY");
  const Node* frameset = sigmo::html::first_element_by_type(document.node(), "frameset");
  check(head != nullptr && (body != nullptr || frameset != nullptr),
        "a parsed document has a head and a body or a frameset");

  sigmo::html::Document again = sigmo::html::parse_document(page);
  const std::string page_again = sigmo::html::serialize(again.node());
  // Not checked equal to `page`: gumbo follows an older tree-construction text than browsers in a
  // few foreign-content corners (an end tag "p" inside SVG), where a second parse differs. There
  // the standard's own serializer promises no round trip either, so pages with SVG or MathML are
  // left out of the census too.
  check(sigmo::is_valid_utf8(page_again), "a reparsed page serializes to valid UTF-8");
  const Census first = take_census(document.node());
  if (!first.foreign) {
    const Census second = take_census(again.node());
    check(!gains(first.elements, second.elements), "a round trip gains no element");
    check(!gains(first.attributes, second.attributes), "a round trip gains no attribute");
  }
  return 0;
}
