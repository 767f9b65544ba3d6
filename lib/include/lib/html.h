// HTML documents: parsing by the HTML standard's algorithm (through gumbo) into a small mutable
// tree of our own, lookup by CSS type selector, and serialization by the standard's HTML fragment
// serialization algorithm.
//
// Threads: a tree has no lock of its own. It belongs to whoever holds its Document (or the
// unique_ptr of a detached node) and may move between threads with it; nothing here is shared.
#pragma once

#include "lib/result.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sigmo::html {

enum class NodeKind { Document, Doctype, Element, Text, Comment };

enum class Namespace { Html, Svg, MathMl };

// The namespaces the parser gives to xlink:, xml: and xmlns attributes of foreign elements; the
// serializer writes them back with their prefix.
enum class AttributeNamespace { None, XLink, Xml, Xmlns };

struct Attribute {
  std::string local_name;
  std::string value;
  AttributeNamespace name_space = AttributeNamespace::None;

  friend bool operator==(const Attribute&, const Attribute&) = default;
};

enum class TreeError {
  NotAParent,    // the would-be parent is not a document or an element
  NotAChild,     // the reference or removed node is not a child of this node
  CannotBeChild, // a document, a doctype outside a document, text directly in a document, null
  WouldCycle,    // the new child is the parent itself or one of its ancestors
};

// One node of a tree. A parent owns its children; `parent()` is a plain back pointer. The
// children of a "template" element stand for the template's contents.
class Node {
public:
  static std::unique_ptr<Node> document();
  static std::unique_ptr<Node> doctype(std::string name, std::string public_id = {},
                                       std::string system_id = {});
  static std::unique_ptr<Node> element(std::string local_name,
                                       Namespace name_space = Namespace::Html,
                                       std::vector<Attribute> attributes = {});
  static std::unique_ptr<Node> text(std::string data);
  static std::unique_ptr<Node> comment(std::string data);

  // Frees the subtree without recursion, so a deep tree cannot exhaust the stack.
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeKind kind() const { return kind_; }
  Node* parent() const { return parent_; }
  std::size_t child_count() const { return children_.size(); }
  Node& child(std::size_t index) { return *children_.at(index); }
  const Node& child(std::size_t index) const { return *children_.at(index); }

  // An element in the HTML namespace whose local name is exactly `local_name`.
  bool is_html_element(std::string_view local_name) const;

  // Elements.
  const std::string& local_name() const { return name_; }
  Namespace name_space() const { return name_space_; }
  const std::vector<Attribute>& attributes() const { return attributes_; }
  // The value of the attribute in no namespace with that local name, or null.
  const std::string* attribute(std::string_view local_name) const;
  void set_attribute(std::string_view local_name, std::string value);

  // Text and comments.
  const std::string& data() const { return data_; }
  void set_data(std::string data) { data_ = std::move(data); }

  // Doctypes: the name is local_name().
  const std::string& public_id() const { return public_id_; }
  const std::string& system_id() const { return system_id_; }

  // Mutation. Each takes a detached node and answers it, now owned by this node. On an error the
  // node stays with the caller (a cycle would otherwise free the tree being worked on).
  Result<Node*, TreeError> append_child(std::unique_ptr<Node>&& child);
  Result<Node*, TreeError> prepend_child(std::unique_ptr<Node>&& child);
  // Inserts before `reference`, which must be a child of this node; null appends.
  Result<Node*, TreeError> insert_before(std::unique_ptr<Node>&& child, const Node* reference);
  // Detaches `child` and hands it back to the caller.
  Result<std::unique_ptr<Node>, TreeError> remove_child(const Node& child);

private:
  explicit Node(NodeKind kind) : kind_(kind) {}
  Result<Node*, TreeError> insert_at(std::size_t index, std::unique_ptr<Node>&& child);
  std::optional<TreeError> check_insertable(const Node* child) const;

  NodeKind kind_;
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::string name_; // element local name or doctype name
  Namespace name_space_ = Namespace::Html;
  std::vector<Attribute> attributes_;
  std::string data_;
  std::string public_id_;
  std::string system_id_;
};

// A whole document: owns the document node and everything under it.
class Document {
public:
  Document() : node_(Node::document()) {}
  explicit Document(std::unique_ptr<Node> document_node) : node_(std::move(document_node)) {}

  Node& node() { return *node_; }
  const Node& node() const { return *node_; }

private:
  std::unique_ptr<Node> node_;
};

// Parses UTF-8 text as a complete document, as a browser does with scripting enabled. A leading
// byte-order mark is dropped. Never fails: every input has an outcome, invalid bytes become
// U+FFFD. A noscript holds at most one text node, so the tree serializes to text that parses back
// to it. Where noscripts hide one another more deeply than the parser re-reads a page for
// (fifteen levels), the ones beyond are kept empty.
Document parse_document(std::string_view utf8);

// The first element, in tree order from `root` itself, that the CSS type selector `local_name`
// matches: ASCII case-insensitively for HTML elements, exactly for SVG and MathML ones. Template
// contents are not searched, as selectors do not reach them. Null when none matches.
Node* first_element_by_type(Node& root, std::string_view local_name);
const Node* first_element_by_type(const Node& root, std::string_view local_name);

// The children of `node` serialized by the HTML fragment serialization algorithm (scripting
// enabled). For the document node this is the whole page, doctype and comments included.
std::string serialize(const Node& node);

} // namespace sigmo::html
