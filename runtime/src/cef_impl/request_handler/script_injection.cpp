#include "runtime/cef_impl/request_handler/script_injection.h"

#include "lib/html.h"
#include "lib/text.h"

#include <string_view>

namespace runtime {
namespace {

using sigmo::html::Node;

Node& head_of(sigmo::html::Document& document) {
  if (Node* head = sigmo::html::first_element_by_type(document.node(), "head")) {
    return *head;
  }
  // The standard's tree construction always makes a head; this keeps the operation total.
  return *document.node().prepend_child(Node::element("head")).value();
}

} // namespace

std::optional<std::string> inject_init_scripts(std::span<const std::uint8_t> body,
                                               std::span<const ScriptWithHash> scripts) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (!sigmo::is_valid_utf8(text)) {
    return std::nullopt;
  }
  sigmo::html::Document document = sigmo::html::parse_document(text);
  Node& head = head_of(document);
  // Inserted at the front from the last to the first, so the list's order holds.
  for (auto script = scripts.rbegin(); script != scripts.rend(); ++script) {
    auto element = Node::element("script");
    (void)element->append_child(Node::text(script->script)).value();
    (void)head.prepend_child(std::move(element)).value();
  }
  return sigmo::html::serialize(document.node());
}

} // namespace runtime
