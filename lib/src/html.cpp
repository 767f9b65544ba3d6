// The HTML tree: nodes, mutation and lookup by CSS type selector.
#include "lib/html.h"

#include "lib/ascii.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace sigmo::html {

namespace {

// HTML elements match regardless of ASCII case, so a selector "DIV" finds "div"; elements in other
// namespaces must match exactly, and nodes that are not elements never match.
bool matches_type_selector(const Node& node, std::string_view local_name) {
  if (node.kind() != NodeKind::Element)
    return false;
  if (node.name_space() == Namespace::Html)
    return equals_ignoring_ascii_case(node.local_name(), local_name);
  return node.local_name() == local_name;
}

} // namespace

// Each factory fills only the fields that its kind uses and leaves the rest at their defaults.
std::unique_ptr<Node> Node::document() {
  return std::unique_ptr<Node>(new Node(NodeKind::Document));
}

std::unique_ptr<Node> Node::doctype(std::string name, std::string public_id,
                                    std::string system_id) {
  auto node = std::unique_ptr<Node>(new Node(NodeKind::Doctype));
  node->name_ = std::move(name);
  node->public_id_ = std::move(public_id);
  node->system_id_ = std::move(system_id);
  return node;
}

std::unique_ptr<Node> Node::element(std::string local_name, Namespace name_space,
                                    std::vector<Attribute> attributes) {
  auto node = std::unique_ptr<Node>(new Node(NodeKind::Element));
  node->name_ = std::move(local_name);
  node->name_space_ = name_space;
  node->attributes_ = std::move(attributes);
  return node;
}

std::unique_ptr<Node> Node::text(std::string data) {
  auto node = std::unique_ptr<Node>(new Node(NodeKind::Text));
  node->data_ = std::move(data);
  return node;
}

std::unique_ptr<Node> Node::comment(std::string data) {
  auto node = std::unique_ptr<Node>(new Node(NodeKind::Comment));
  node->data_ = std::move(data);
  return node;
}

// Descendants are torn down without recursion: each popped node hands its children to the pending
// stack before it dies, so its own destructor finds an empty list however deep the tree is.
Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending = std::move(children_);
  while (!pending.empty()) {
    std::unique_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children_)
      pending.push_back(std::move(child));
    node->children_.clear();
  }
}

bool Node::is_html_element(std::string_view local_name) const {
  return kind_ == NodeKind::Element && name_space_ == Namespace::Html && name_ == local_name;
}

// Only attributes without a namespace match, so a namespaced attribute with the same local name is
// never returned; the pointer is invalidated when the attribute vector grows.
const std::string* Node::attribute(std::string_view local_name) const {
  for (const Attribute& attribute : attributes_) {
    if (attribute.name_space == AttributeNamespace::None && attribute.local_name == local_name)
      return &attribute.value;
  }
  return nullptr;
}

// Overwrites the first attribute without a namespace that has this name, or appends a new one at
// the end, so this call never creates a duplicate name.
void Node::set_attribute(std::string_view local_name, std::string value) {
  for (Attribute& attribute : attributes_) {
    if (attribute.name_space == AttributeNamespace::None && attribute.local_name == local_name) {
      attribute.value = std::move(value);
      return;
    }
  }
  attributes_.push_back(Attribute{std::string(local_name), std::move(value)});
}

Result<Node*, TreeError> Node::append_child(std::unique_ptr<Node>&& child) {
  return insert_at(children_.size(), std::move(child));
}

Result<Node*, TreeError> Node::prepend_child(std::unique_ptr<Node>&& child) {
  return insert_at(0, std::move(child));
}

// A null reference appends; a reference that is not a direct child gives NotAChild and leaves
// `child` with the caller.
Result<Node*, TreeError> Node::insert_before(std::unique_ptr<Node>&& child, const Node* reference) {
  if (reference == nullptr)
    return append_child(std::move(child));
  auto found = std::find_if(children_.begin(), children_.end(),
                            [reference](const auto& c) { return c.get() == reference; });
  if (found == children_.end())
    return Err{TreeError::NotAChild};
  return insert_at(static_cast<std::size_t>(found - children_.begin()), std::move(child));
}

// The node goes back to the caller with its parent link cleared, so the cycle check no longer sees
// its old ancestors when it is inserted elsewhere.
Result<std::unique_ptr<Node>, TreeError> Node::remove_child(const Node& child) {
  auto found = std::find_if(children_.begin(), children_.end(),
                            [&child](const auto& c) { return c.get() == &child; });
  if (found == children_.end())
    return Err{TreeError::NotAChild};
  std::unique_ptr<Node> removed = std::move(*found);
  children_.erase(found);
  removed->parent_ = nullptr;
  return removed;
}

// Only documents and elements take children; a null child or a document is refused, a doctype may
// go only under a document, and text may not go directly under a document.
std::optional<TreeError> Node::check_insertable(const Node* child) const {
  if (kind_ != NodeKind::Document && kind_ != NodeKind::Element)
    return TreeError::NotAParent;
  if (child == nullptr || child->kind_ == NodeKind::Document)
    return TreeError::CannotBeChild;
  if (child->kind_ == NodeKind::Doctype && kind_ != NodeKind::Document)
    return TreeError::CannotBeChild;
  if (child->kind_ == NodeKind::Text && kind_ == NodeKind::Document)
    return TreeError::CannotBeChild;
  // A detached node can only form a cycle by being this node or one of its ancestors.
  for (const Node* ancestor = this; ancestor != nullptr; ancestor = ancestor->parent_) {
    if (ancestor == child)
      return TreeError::WouldCycle;
  }
  return std::nullopt;
}

// Every check runs before anything changes, so on failure both the tree and `child` are untouched;
// `index` must not exceed the child count.
Result<Node*, TreeError> Node::insert_at(std::size_t index, std::unique_ptr<Node>&& child) {
  if (auto error = check_insertable(child.get()))
    return Err{*error};
  child->parent_ = this;
  Node* inserted = child.get();
  // Moved from only here, on success.
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  return inserted;
}

const Node* first_element_by_type(const Node& root, std::string_view local_name) {
  // Pre-order walk with an explicit stack: parsed pages can nest deeper than a thread's stack.
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (matches_type_selector(*node, local_name))
      return node;
    // A template itself can still match, since it is tested above, but its contents are never
    // searched.
    if (node->is_html_element("template"))
      continue;
    // Children are pushed last to first so the first child is popped next, giving document order:
    // children a, b, c are pushed c, b, a.
    for (std::size_t i = node->child_count(); i > 0; --i)
      pending.push_back(&node->child(i - 1));
  }
  return nullptr;
}

// The returned node lies under `root`, which the caller passed as non-const, so the cast only
// gives back access the caller already has.
Node* first_element_by_type(Node& root, std::string_view local_name) {
  return const_cast<Node*>(first_element_by_type(std::as_const(root), local_name));
}

} // namespace sigmo::html
