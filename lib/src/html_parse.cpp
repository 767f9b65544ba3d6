// Parsing: gumbo builds the tree by the HTML standard's algorithm, and it is copied into ours.
#include "lib/html.h"

#include "gumbo_tree.h"

#include "lib/ascii.h"
#include "lib/text.h"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sigmo::html {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Bounds the parses that bring gumbo's tree to what scripting gives (parse_with_scripting). A
// noscript still pending after the last one has content gumbo read as markup, which no
// serialization can give back with scripting on: it is kept without content.
constexpr int kMaxParses = 16;

// `prefix` is in lower case.
bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
  if (at > text.size() || text.size() - at < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[at + i]) != prefix[i])
      return false;
  }
  return true;
}

// Where a raw-text element named `name` (lower case) that starts at `from` ends: the first
// "</name" followed by whitespace, "/" or ">". npos when it runs to the end of the input.
std::size_t find_raw_text_end(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t at = text.find("</", from); at != std::string_view::npos;
       at = text.find("</", at + 1)) {
    std::size_t after = at + 2 + name.size();
    if (starts_with_ignoring_case(text, at + 2, name) && after < text.size() &&
        std::string_view("\t\n\f\r />").find(text[after]) != std::string_view::npos)
      return at;
  }
  return std::string_view::npos;
}

bool has_children(const GumboNode& node) {
  return node.type == GUMBO_NODE_DOCUMENT || node.type == GUMBO_NODE_ELEMENT ||
         node.type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& children_of(const GumboNode& node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

const GumboNode& child_at(const GumboVector& children, unsigned int index) {
  return *static_cast<const GumboNode*>(children.data[index]);
}

bool is_html_tag(const GumboNode& node, GumboTag tag) {
  return (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) &&
         node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML && node.v.element.tag == tag;
}

std::size_t offset_in(const std::string& buffer, const char* position) {
  return static_cast<std::size_t>(position - buffer.data());
}

// A tag's text in the source. gumbo starts it where the previous token ended, so an empty end
// tag "</>" before it, which the tokenizer drops, is part of its original text.
std::string_view tag_text(const GumboStringPiece& original) {
  std::string_view text(original.data, original.length);
  while (text.starts_with("</>"))
    text.remove_prefix(3);
  return text;
}

std::string_view start_tag_of(const GumboElement& element) {
  return tag_text(element.original_tag);
}

// A renamed noscript whose raw text held its stand-in's end tag: every "<" of that text was
// blanked in the buffer, so gumbo's text node is not the page's and `text` (the original bytes)
// is read instead.
struct HiddenText {
  std::size_t start; // offset of the renamed start tag
  std::string text;
};

// The input handed to gumbo, with the noscript start and end tags it renamed.
struct Source {
  std::string buffer;
  std::vector<std::size_t> renamed_noscripts; // offsets of renamed start tags, ascending
  std::vector<HiddenText> hidden_texts;       // ascending by start
};

// The noscript elements gumbo made that have not been dealt with yet, in input order.
std::vector<const GumboNode*> pending_noscripts(const GumboOutput& output) {
  std::vector<const GumboNode*> found;
  std::vector<const GumboNode*> pending{output.document};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (is_html_tag(*node, GUMBO_TAG_NOSCRIPT) && !start_tag_of(node->v.element).empty())
      found.push_back(node);
    if (!has_children(*node))
      continue;
    const GumboVector& children = children_of(*node);
    for (unsigned int i = 0; i < children.length; ++i)
      pending.push_back(&child_at(children, i));
  }
  std::sort(found.begin(), found.end(), [](const GumboNode* a, const GumboNode* b) {
    return start_tag_of(a->v.element).data() < start_tag_of(b->v.element).data();
  });
  return found;
}

// With scripting enabled a noscript start tag, in the head or in the body, starts raw text up to
// the next "</noscript". gumbo gives exactly that to "noframes" in the head and to "noembed"
// elsewhere, so the tag pair is renamed to one of those (same length, so every offset holds) and
// the name is restored when the tree is copied. Answers where the raw text ends.
std::size_t rename_noscript(Source& source, const GumboNode& noscript) {
  std::string_view tag = start_tag_of(noscript.v.element);
  std::size_t start = offset_in(source.buffer, tag.data());
  std::size_t content = start + tag.size();
  const GumboNode* parent = noscript.parent;
  bool in_head = parent != nullptr && is_html_tag(*parent, GUMBO_TAG_HEAD);
  std::string_view replacement = in_head ? "noframes" : "noembed ";
  std::string_view replacement_name = in_head ? "noframes" : "noembed";

  std::size_t raw_text_end = find_raw_text_end(source.buffer, content, "noscript");
  std::size_t raw_text_length = std::min(raw_text_end, source.buffer.size()) - content;
  std::string_view raw = std::string_view(source.buffer).substr(content, raw_text_length);
  if (find_raw_text_end(raw, 0, replacement_name) != std::string_view::npos) {
    // The stand-in's end tag would end the raw text early. Without any "<" the text cannot
    // end before its real end tag; it is read from the original bytes when copied.
    source.hidden_texts.push_back(HiddenText{start, std::string(raw)});
    std::replace(source.buffer.begin() + static_cast<std::ptrdiff_t>(content),
                 source.buffer.begin() + static_cast<std::ptrdiff_t>(content + raw_text_length),
                 '<', ' ');
  }
  source.buffer.replace(start + 1, replacement.size(), replacement);
  if (raw_text_end != std::string_view::npos)
    source.buffer.replace(raw_text_end + 2, replacement.size(), replacement);
  source.renamed_noscripts.push_back(start);
  return raw_text_end;
}

// Renames the noscripts of one gumbo parse, in input order. Up to the first of them gumbo
// tokenized as a browser with scripting would, so that start tag is real. So are the following
// ones as long as gumbo, too, closed each renamed noscript with the end tag that ends its raw
// text: both tokenizers then stand in the same place. Otherwise the rest waits for a new parse.
void rename_noscripts(Source& source, const GumboOutput& output) {
  std::size_t same_from = 0;
  for (const GumboNode* noscript : pending_noscripts(output)) {
    const GumboElement& element = noscript->v.element;
    if (offset_in(source.buffer, start_tag_of(element).data()) < same_from)
      continue; // inside the raw text of one renamed before
    std::size_t raw_text_end = rename_noscript(source, *noscript);
    if (raw_text_end == std::string_view::npos ||
        tag_text(element.original_end_tag).data() != source.buffer.data() + raw_text_end)
      return;
    same_from = raw_text_end;
  }
}

// gumbo parses as if scripting were disabled; this parses until the tree is the one scripting
// gives. A page without noscript costs one parse, a page with some usually two.
std::unique_ptr<GumboTree> parse_with_scripting(Source& source) {
  for (int pass = 0;; ++pass) {
    auto tree = std::make_unique<GumboTree>(source.buffer);
    std::size_t renamed = source.renamed_noscripts.size();
    if (pass == kMaxParses - 1)
      return tree;
    rename_noscripts(source, tree->output());
    if (source.renamed_noscripts.size() == renamed)
      return tree; // the buffer is unchanged: this tree is final
  }
}

// A tag or attribute name read from the source as the tokenizer reads it: ASCII letters in lower
// case, and a NUL byte or an ill-formed UTF-8 sequence as U+FFFD (the source text is raw bytes).
std::string name_from_source(std::string_view original) {
  std::string name;
  name.reserve(original.size());
  for (char c : original) {
    if (c == '\0')
      append_utf8(name, replacement_character);
    else
      name += ascii_lower(c);
  }
  return utf8_lossy(name);
}

// The name in a start tag's source text, ended where the tokenizer ends it: at a tab, a line
// feed, a form feed, a space, "/" or ">" (a carriage return has become a line feed by then).
// gumbo_tag_from_original_text also ends it at a vertical tab, so "<script\v>" would come out
// as a script.
std::string_view tag_name_in(std::string_view text) {
  if (!text.starts_with('<') || text.starts_with("</"))
    return {};
  text.remove_prefix(1);
  return text.substr(0, text.find_first_of("\t\n\f\r />"));
}

bool is_renamed_noscript(const GumboElement& element, const Source& source) {
  return (element.tag == GUMBO_TAG_NOFRAMES || element.tag == GUMBO_TAG_NOEMBED) &&
         element.tag_namespace == GUMBO_NAMESPACE_HTML && !start_tag_of(element).empty() &&
         std::binary_search(source.renamed_noscripts.begin(), source.renamed_noscripts.end(),
                            offset_in(source.buffer, start_tag_of(element).data()));
}

// The original raw text of a renamed noscript whose text was blanked, or null.
const std::string* hidden_text_of(const GumboNode& node, const Source& source) {
  if (node.type != GUMBO_NODE_ELEMENT || !is_renamed_noscript(node.v.element, source))
    return nullptr;
  std::size_t start = offset_in(source.buffer, start_tag_of(node.v.element).data());
  auto found = std::lower_bound(
      source.hidden_texts.begin(), source.hidden_texts.end(), start,
      [](const HiddenText& hidden, std::size_t offset) { return hidden.start < offset; });
  if (found == source.hidden_texts.end() || found->start != start)
    return nullptr;
  return &found->text;
}

// Raw text as the tokenizer reads it (newlines normalised, NUL and invalid bytes as U+FFFD).
// gumbo reads it so itself, after a "plaintext" start tag, where no end tag ends it.
std::string tokenized_raw_text(const std::string& raw) {
  const std::string buffer = "<plaintext>" + raw;
  GumboTree tree(buffer);
  std::string text;
  std::vector<const GumboNode*> pending{tree.output().document};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
      text += node->v.text.text;
      continue;
    }
    if (!has_children(*node))
      continue;
    const GumboVector& children = children_of(*node);
    for (unsigned int i = children.length; i > 0; --i)
      pending.push_back(&child_at(children, i - 1));
  }
  return text;
}

std::string element_name(const GumboElement& element, const Source& source) {
  if (is_renamed_noscript(element, source))
    return "noscript";
  bool known = element.tag != GUMBO_TAG_UNKNOWN;
  if (element.tag_namespace != GUMBO_NAMESPACE_SVG && known)
    return gumbo_normalized_tagname(element.tag);
  // Unknown elements and SVG ones (whose names have mixed case) are named from the source.
  std::string_view original = tag_name_in(start_tag_of(element));
  if (original.empty())
    return known ? gumbo_normalized_tagname(element.tag) : "";
  std::string name = name_from_source(original);
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece lower{name.data(), name.size()};
    if (const char* adjusted = gumbo_normalize_svg_tagname(&lower))
      return adjusted;
  }
  return name;
}

Namespace namespace_of(GumboNamespaceEnum name_space) {
  switch (name_space) {
  case GUMBO_NAMESPACE_SVG:
    return Namespace::Svg;
  case GUMBO_NAMESPACE_MATHML:
    return Namespace::MathMl;
  case GUMBO_NAMESPACE_HTML:
    break;
  }
  return Namespace::Html;
}

AttributeNamespace attribute_namespace_of(GumboAttributeNamespaceEnum name_space) {
  switch (name_space) {
  case GUMBO_ATTR_NAMESPACE_XLINK:
    return AttributeNamespace::XLink;
  case GUMBO_ATTR_NAMESPACE_XML:
    return AttributeNamespace::Xml;
  case GUMBO_ATTR_NAMESPACE_XMLNS:
    return AttributeNamespace::Xmlns;
  case GUMBO_ATTR_NAMESPACE_NONE:
    break;
  }
  return AttributeNamespace::None;
}

// gumbo drops a NUL that begins an attribute name, where the tokenizer reads U+FFFD: "\0onclick"
// would come out as a live "onclick", and a lone NUL as a name no serialization can give back.
// The source still holds the NUL, just before what gumbo took for the name.
bool lost_leading_nul(const GumboAttribute& attribute, const Source& source) {
  if (attribute.name[0] == '\0')
    return true;
  const char* start = attribute.original_name.data;
  return start > source.buffer.data() && start <= source.buffer.data() + source.buffer.size() &&
         start[-1] == '\0';
}

// The attribute's name as the tokenizer gave it, before foreign content adjusted its case or
// took its prefix for a namespace.
std::string unadjusted_name(const GumboAttribute& attribute) {
  std::string name;
  switch (attribute.attr_namespace) {
  case GUMBO_ATTR_NAMESPACE_XLINK:
    name = "xlink:";
    break;
  case GUMBO_ATTR_NAMESPACE_XML:
    name = "xml:";
    break;
  case GUMBO_ATTR_NAMESPACE_XMLNS:
    if (std::string_view(attribute.name) != "xmlns")
      name = "xmlns:";
    break;
  case GUMBO_ATTR_NAMESPACE_NONE:
    break;
  }
  for (const char* c = attribute.name; *c != '\0'; ++c)
    name += ascii_lower(*c);
  return name;
}

Attribute copy_attribute(const GumboAttribute& attribute, const Source& source) {
  if (!lost_leading_nul(attribute, source))
    return Attribute{attribute.name, attribute.value,
                     attribute_namespace_of(attribute.attr_namespace)};
  // A name that starts with U+FFFD is none that foreign content adjusts or puts in a namespace.
  std::string name;
  append_utf8(name, replacement_character);
  name += unadjusted_name(attribute);
  return Attribute{std::move(name), attribute.value, AttributeNamespace::None};
}

std::unique_ptr<Node> copy_element(const GumboElement& element, const Source& source) {
  std::vector<Attribute> attributes;
  attributes.reserve(element.attributes.length);
  for (unsigned int i = 0; i < element.attributes.length; ++i) {
    const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
    attributes.push_back(copy_attribute(attribute, source));
  }
  return Node::element(element_name(element, source), namespace_of(element.tag_namespace),
                       std::move(attributes));
}

// A copy of one gumbo node without its children. Template contents become the template
// element's children; whitespace and CDATA sections are text like any other.
std::unique_ptr<Node> copy_node(const GumboNode& node, const Source& source) {
  switch (node.type) {
  case GUMBO_NODE_ELEMENT:
  case GUMBO_NODE_TEMPLATE:
    return copy_element(node.v.element, source);
  case GUMBO_NODE_TEXT:
  case GUMBO_NODE_WHITESPACE:
  case GUMBO_NODE_CDATA:
    return Node::text(node.v.text.text);
  case GUMBO_NODE_COMMENT:
    return Node::comment(node.v.text.text);
  case GUMBO_NODE_DOCUMENT:
    break;
  }
  return nullptr;
}

void copy_children(const GumboNode& from, Node& into, const Source& source) {
  struct Pending {
    const GumboNode* from;
    Node* into;
  };
  std::vector<Pending> pending;
  auto push_children = [&pending](const GumboNode& node, Node& parent) {
    const GumboVector& children = children_of(node);
    for (unsigned int i = children.length; i > 0; --i)
      pending.push_back(Pending{&child_at(children, i - 1), &parent});
  };
  push_children(from, into);
  while (!pending.empty()) {
    Pending next = pending.back();
    pending.pop_back();
    Result<Node*, TreeError> copied = next.into->append_child(copy_node(*next.from, source));
    if (!copied.ok() || !has_children(*next.from))
      continue;
    if (const std::string* hidden = hidden_text_of(*next.from, source)) {
      std::string text = tokenized_raw_text(*hidden);
      if (!text.empty())
        (void)copied.value()->append_child(Node::text(std::move(text)));
    } else if (!is_html_tag(*next.from, GUMBO_TAG_NOSCRIPT)) {
      push_children(*next.from, *copied.value());
    }
    // A noscript gumbo still holds as such is one the re-parses gave up on (kMaxParses): its
    // children are markup read with scripting off, which would come back as raw text.
  }
}

bool is_comment_covering(const GumboNode& node, const Source& source, std::size_t offset) {
  if (node.type != GUMBO_NODE_COMMENT)
    return false;
  std::size_t start = offset_in(source.buffer, node.v.text.original_text.data);
  return offset >= start && offset < start + node.v.text.original_text.length;
}

// gumbo keeps the doctype's fields but no node for it. Only whitespace and comments can come
// before a doctype the parser honours, so it belongs after the document's leading comments that
// start before the first "<!doctype" outside any of them.
std::size_t doctype_index(const GumboVector& children, const Source& source) {
  std::size_t doctype = 0;
  for (std::size_t from = 0;; from = doctype + 1) {
    doctype = source.buffer.find('<', from);
    while (doctype != std::string::npos &&
           !starts_with_ignoring_case(source.buffer, doctype, "<!doctype"))
      doctype = source.buffer.find('<', doctype + 1);
    if (doctype == std::string_view::npos)
      return 0;
    bool in_comment = false;
    for (unsigned int i = 0; i < children.length; ++i)
      in_comment = in_comment || is_comment_covering(child_at(children, i), source, doctype);
    if (!in_comment)
      break;
  }
  std::size_t index = 0;
  while (index < children.length) {
    const GumboNode& child = child_at(children, static_cast<unsigned int>(index));
    if (child.type != GUMBO_NODE_COMMENT ||
        offset_in(source.buffer, child.v.text.original_text.data) > doctype)
      break;
    ++index;
  }
  return index;
}

} // namespace

Document parse_document(std::string_view utf8) {
  if (utf8.starts_with(kByteOrderMark))
    utf8.remove_prefix(kByteOrderMark.size());
  Source source{std::string(utf8), {}, {}};
  std::unique_ptr<GumboTree> tree = parse_with_scripting(source);
  std::sort(source.renamed_noscripts.begin(), source.renamed_noscripts.end());
  std::sort(source.hidden_texts.begin(), source.hidden_texts.end(),
            [](const HiddenText& a, const HiddenText& b) { return a.start < b.start; });

  Document document;
  copy_children(*tree->output().document, document.node(), source);
  const GumboDocument& gumbo_document = tree->output().document->v.document;
  if (gumbo_document.has_doctype) {
    std::size_t index = doctype_index(gumbo_document.children, source);
    auto doctype = Node::doctype(gumbo_document.name, gumbo_document.public_identifier,
                                 gumbo_document.system_identifier);
    const Node* before =
        index < document.node().child_count() ? &document.node().child(index) : nullptr;
    (void)document.node().insert_before(std::move(doctype), before);
  }
  return document;
}

} // namespace sigmo::html
