// Serialization by the HTML standard's fragment serialization algorithm, scripting enabled: the
// output is what a browser re-parses into the same tree.
#include "lib/html.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace sigmo::html {

namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view candidate : names) {
    if (name == candidate)
      return true;
  }
  return false;
}

// Elements written without an end tag and without children.
bool serializes_as_void(const Node& element) {
  return element.name_space() == Namespace::Html &&
         is_one_of(element.local_name(),
                   {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                    "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Text in these elements is read back verbatim by the parser, so it is written verbatim. The
// browser that reads our output parses with scripting enabled, which makes noscript one of them.
bool holds_raw_text(const Node* parent) {
  return parent != nullptr && parent->kind() == NodeKind::Element &&
         parent->name_space() == Namespace::Html &&
         is_one_of(parent->local_name(), {"style", "script", "xmp", "iframe", "noembed", "noframes",
                                          "plaintext", "noscript"});
}

// The parser drops one newline right after these start tags, so a text that begins with one
// needs another in front to survive a round trip.
bool drops_leading_newline(const Node& element) {
  return element.name_space() == Namespace::Html &&
         is_one_of(element.local_name(), {"pre", "textarea", "listing"});
}

// `<` and `>` are escaped in attribute values too: a value written back raw can read as markup
// once it reaches a context that does not know it was an attribute (a mutation-XSS road).
void append_escaped(std::string& out, std::string_view data, bool attribute_mode) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '&') {
      out += "&amp;";
    } else if (data.substr(i, kNoBreakSpace.size()) == kNoBreakSpace) {
      out += "&nbsp;";
      ++i;
    } else if (attribute_mode && c == '"') {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

void append_attribute_name(std::string& out, const Attribute& attribute) {
  switch (attribute.name_space) {
  case AttributeNamespace::None:
    break;
  case AttributeNamespace::XLink:
    out += "xlink:";
    break;
  case AttributeNamespace::Xml:
    out += "xml:";
    break;
  case AttributeNamespace::Xmlns:
    if (attribute.local_name != "xmlns")
      out += "xmlns:";
    break;
  }
  out += attribute.local_name;
}

void append_start_tag(std::string& out, const Node& element) {
  out += '<';
  out += element.local_name();
  for (const Attribute& attribute : element.attributes()) {
    out += ' ';
    append_attribute_name(out, attribute);
    out += "=\"";
    append_escaped(out, attribute.value, true);
    out += '"';
  }
  out += '>';
}

struct Step {
  const Node* node;
  bool end_tag;
};

void push_children(std::vector<Step>& pending, const Node& node) {
  for (std::size_t i = node.child_count(); i > 0; --i)
    pending.push_back(Step{&node.child(i - 1), false});
}

void append_node(std::string& out, std::vector<Step>& pending, const Node& node) {
  switch (node.kind()) {
  case NodeKind::Element:
    append_start_tag(out, node);
    if (serializes_as_void(node))
      return;
    if (drops_leading_newline(node) && node.child_count() > 0 &&
        node.child(0).kind() == NodeKind::Text && node.child(0).data().starts_with('\n'))
      out += '\n';
    pending.push_back(Step{&node, true});
    push_children(pending, node);
    return;
  case NodeKind::Text:
    if (holds_raw_text(node.parent()))
      out += node.data();
    else
      append_escaped(out, node.data(), false);
    return;
  case NodeKind::Comment:
    out += "<!--";
    out += node.data();
    out += "-->";
    return;
  case NodeKind::Doctype:
    out += "<!DOCTYPE ";
    out += node.local_name();
    out += '>';
    return;
  case NodeKind::Document:
    return;
  }
}

} // namespace

std::string serialize(const Node& node) {
  std::string out;
  // An explicit stack instead of recursion: trees can nest deeper than a thread's stack.
  std::vector<Step> pending;
  push_children(pending, node);
  while (!pending.empty()) {
    Step step = pending.back();
    pending.pop_back();
    if (step.end_tag) {
      out += "</";
      out += step.node->local_name();
      out += '>';
    } else {
      append_node(out, pending, *step.node);
    }
  }
  return out;
}

} // namespace sigmo::html
