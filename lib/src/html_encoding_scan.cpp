// The browser's scan of a document's start for the encoding its markup declares. Where Chromium
// reads a declaration otherwise than the HTML standard's prescan, the scan follows Chromium, which
// reads the bytes with its tokenizer: the contents of raw-text elements hold no declaration,
// attribute values have their character references decoded and a NUL read as U+FFFD, a charset
// attribute outranks a content attribute in the same meta and the last of several attributes of
// one name counts, a quoted charset in content needs its closing quote, the scan goes past 1024
// bytes while only head content was seen, and an XML declaration at the very start counts below
// any meta.
#include "lib/html_encoding.h"

#include "html_character_reference.h"
#include "html_comment.h"
#include "html_tag_reader.h"
#include "lib/ascii.h"

#include <string>
#include <vector>

namespace sigmo::html {
namespace {

// The scan ends here once a tag that has no place in the head came first.
constexpr std::size_t kScanBytes = 1024;

bool is_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
  return equals_ignoring_ascii_case(text.substr(at, prefix.size()), prefix);
}

// A name as the tokenizer holds it.
std::string lower_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    c = ascii_lower(c);
  }
  return lower;
}

struct MetaAttribute {
  std::string name;  // in lower case
  std::string value; // its references decoded
};

// A meta's attributes in order, as the tokenizer holds them.
std::vector<MetaAttribute> meta_attributes(TagReader& tag) {
  std::vector<MetaAttribute> attributes;
  while (std::optional<RawAttribute> raw = tag.next_attribute()) {
    attributes.push_back({lower_name(raw->name), decode_attribute_value(raw->value)});
  }
  return attributes;
}

// The last attribute of that name: Chromium's scan reads a meta's attributes in order, each one
// overwriting what an attribute of the same name said before.
const std::string* attribute(const std::vector<MetaAttribute>& meta, std::string_view name) {
  const std::string* found = nullptr;
  for (const MetaAttribute& attribute : meta) {
    if (attribute.name == name) {
      found = &attribute.value;
    }
  }
  return found;
}

bool has_content_type_pragma(const std::vector<MetaAttribute>& meta) {
  for (const MetaAttribute& attribute : meta) {
    if (attribute.name == "http-equiv" &&
        equals_ignoring_ascii_case(attribute.value, "content-type")) {
      return true;
    }
  }
  return false;
}

// ---- what a meta declares ----

// The label after "charset=" in a content attribute, as Chromium extracts it: "charset" anywhere,
// optional whitespace around "=", an optional quote that must close; else up to whitespace, a
// quote or ";".
std::optional<std::string_view> charset_in_content(std::string_view content) {
  const auto at_or_below_space = [&](std::size_t i) {
    return i < content.size() && static_cast<unsigned char>(content[i]) <= ' ';
  };
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = at; i + 7 <= content.size(); ++i) {
      if (starts_with_ignoring_case(content, i, "charset")) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) {
      return std::nullopt;
    }
    at = found + 7;
    while (at_or_below_space(at)) {
      ++at;
    }
    if (at >= content.size() || content[at] != '=') {
      continue;
    }
    ++at;
    while (at_or_below_space(at)) {
      ++at;
    }
    char quote = 0;
    if (at < content.size() && (content[at] == '"' || content[at] == '\'')) {
      quote = content[at++];
    }
    if (at >= content.size()) {
      return std::nullopt;
    }
    std::size_t end = at;
    while (end < content.size() &&
           (quote != 0 ? content[end] != quote
                       : static_cast<unsigned char>(content[end]) > ' ' && content[end] != '"' &&
                             content[end] != '\'' && content[end] != ';')) {
      ++end;
    }
    if (quote != 0 && end == content.size()) {
      return std::nullopt; // the quote never closes
    }
    return content.substr(at, end - at);
  }
  return std::nullopt;
}

// A declaration read from markup: UTF-16 cannot be what the markup's own bytes are in.
std::string_view as_declared(std::string_view encoding, bool from_meta) {
  if (encoding == "UTF-16BE" || encoding == "UTF-16LE") {
    return "UTF-8";
  }
  if (from_meta && encoding == "x-user-defined") {
    return "windows-1252";
  }
  return encoding;
}

std::optional<std::string_view> meta_declaration(const std::vector<MetaAttribute>& meta) {
  std::optional<std::string_view> encoding;
  if (const std::string* charset = attribute(meta, "charset")) {
    encoding = encoding_for_label(*charset);
  } else {
    const std::string* content = attribute(meta, "content");
    if (content != nullptr && has_content_type_pragma(meta)) {
      if (std::optional<std::string_view> label = charset_in_content(*content)) {
        encoding = encoding_for_label(*label);
      }
    }
  }
  if (!encoding) {
    return std::nullopt;
  }
  return as_declared(*encoding, true);
}

// ---- the scan ----

bool is_head_content(std::string_view name) {
  for (std::string_view head :
       {"script", "noscript", "style", "link", "meta", "object", "title", "base"}) {
    if (name == head) {
      return true;
    }
  }
  return false;
}

bool is_raw_text(std::string_view name) {
  for (std::string_view raw :
       {"style", "xmp", "iframe", "noembed", "noframes", "title", "textarea"}) {
    if (name == raw) {
      return true;
    }
  }
  return false;
}

// Whether "</name" followed by whitespace, "/" or ">" begins at `at`.
bool is_end_tag_of(std::string_view text, std::size_t at, std::string_view name) {
  const std::size_t after = at + 2 + name.size();
  return text.substr(at).starts_with("</") && starts_with_ignoring_case(text, at + 2, name) &&
         after < text.size() &&
         (is_whitespace(text[after]) || text[after] == '/' || text[after] == '>');
}

// Where the text of a raw-text element that begins at `from` ends: its end tag, or the end.
std::size_t raw_text_end(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t at = text.find("</", from); at != std::string_view::npos;
       at = text.find("</", at + 1)) {
    if (is_end_tag_of(text, at, name)) {
      return at;
    }
  }
  return text.size();
}

// Where a script's text that begins at `from` ends, with its escapes: inside "<!--", a
// "<script" starts a part that the next "</script" only leaves; "-->" ends both.
std::size_t script_text_end(std::string_view text, std::size_t from) {
  enum class State { Data, Escaped, DoubleEscaped };
  State state = State::Data;
  int dashes = 0;
  for (std::size_t at = from; at < text.size(); ++at) {
    const char c = text[at];
    if (state == State::Data) {
      if (text.substr(at).starts_with("<!--")) {
        state = State::Escaped;
        dashes = 2;
        at += 3;
      } else if (is_end_tag_of(text, at, "script")) {
        return at;
      }
      continue;
    }
    if (c == '-') {
      dashes = std::min(dashes + 1, 2);
      continue;
    }
    if (c == '>' && dashes == 2) {
      state = State::Data;
      dashes = 0;
      continue;
    }
    dashes = 0;
    if (is_end_tag_of(text, at, "script")) {
      if (state == State::Escaped) {
        return at;
      }
      state = State::Escaped;
      at += 7;
    } else if (state == State::Escaped && c == '<' &&
               starts_with_ignoring_case(text, at + 1, "script") && at + 7 < text.size() &&
               (is_whitespace(text[at + 7]) || text[at + 7] == '/' || text[at + 7] == '>')) {
      state = State::DoubleEscaped;
      at += 6;
    }
  }
  return text.size();
}

// Where a bogus comment or doctype that begins at `from` ends; the text's end when it ends inside.
std::size_t after_gt_or_end(std::string_view text, std::size_t from) {
  return std::min(after_next_gt(text, from), text.size());
}

std::optional<std::string_view> scan_meta(std::string_view text) {
  bool in_head = true;
  std::size_t at = 0;
  while (at < text.size() && (in_head || at < kScanBytes)) {
    if (text[at] != '<' || at + 1 >= text.size()) {
      at = std::min(text.find('<', at + 1), text.size());
      continue;
    }
    const char second = text[at + 1];
    if (text.substr(at).starts_with("<!--")) {
      at = std::min(comment_end(text, at + 4), text.size());
    } else if (second == '!' || second == '?') {
      at = after_gt_or_end(text, at + 2);
    } else if (second == '/') {
      if (at + 2 < text.size() && text[at + 2] == '>') {
        at += 3;
      } else if (at + 2 < text.size() && is_ascii_alpha(text[at + 2])) {
        TagReader tag(text, at + 2);
        const std::size_t end = tag.end();
        if (end == std::string_view::npos) {
          return std::nullopt;
        }
        in_head = in_head && is_head_content(lower_name(tag.name()));
        at = end;
      } else {
        at = after_gt_or_end(text, at + 2);
      }
    } else if (is_ascii_alpha(second)) {
      TagReader tag(text, at + 1);
      const std::string name = lower_name(tag.name());
      std::optional<std::string_view> declared;
      if (name == "meta") {
        declared = meta_declaration(meta_attributes(tag));
      }
      const std::size_t end = tag.end();
      if (end == std::string_view::npos) {
        return std::nullopt;
      }
      if (declared) {
        return declared;
      }
      in_head = in_head && (is_head_content(name) || name == "html" || name == "head");
      at = end;
      if (name == "plaintext") {
        return std::nullopt; // the rest is text
      }
      if (name == "script") {
        at = script_text_end(text, at);
      } else if (is_raw_text(name)) {
        at = raw_text_end(text, at, name);
      }
    } else {
      at = std::min(text.find('<', at + 1), text.size());
    }
  }
  return std::nullopt;
}

// Around an XML declaration's "=" Chromium skips every byte it reads as a signed char at or below
// a space: controls and every byte above 0x7F.
bool skipped_beside_equals(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte >= 0x80;
}

// The encoding of an XML declaration that opens the document: <?xml ... encoding="label"...>, read
// up to its first ">" (without one there is no declaration).
std::optional<std::string_view> xml_declaration_encoding(std::string_view text) {
  const std::size_t gt = text.find('>');
  if (!text.starts_with("<?xml") || gt == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view declaration = text.substr(0, gt);
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  at += 8;
  while (at < declaration.size() && skipped_beside_equals(declaration[at])) {
    ++at;
  }
  if (at >= declaration.size() || declaration[at] != '=') {
    return std::nullopt;
  }
  ++at;
  while (at < declaration.size() && skipped_beside_equals(declaration[at])) {
    ++at;
  }
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
    return std::nullopt;
  }
  const std::size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  // The label is taken as written, whitespace and all.
  const std::string_view label = declaration.substr(at + 1, close - at - 1);
  if (label.empty() || is_whitespace(label.front()) || is_whitespace(label.back())) {
    return std::nullopt;
  }
  const std::optional<std::string_view> encoding = encoding_for_label(label);
  return encoding ? std::optional(as_declared(*encoding, false)) : std::nullopt;
}

// "<?x" in UTF-16, which Chromium reads from the first eight bytes before any meta.
std::optional<std::string_view> utf16_start_encoding(std::string_view text) {
  using namespace std::string_view_literals;
  if (text.size() < 8) {
    return std::nullopt;
  }
  if (text.starts_with("<\0?\0x\0"sv)) {
    return "UTF-16LE";
  }
  if (text.starts_with("\0<\0?\0x"sv)) {
    return "UTF-16BE";
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string_view> declared_encoding(std::string_view document) {
  if (std::optional<std::string_view> encoding = utf16_start_encoding(document)) {
    return encoding;
  }
  if (std::optional<std::string_view> encoding = scan_meta(document)) {
    return encoding;
  }
  return xml_declaration_encoding(document);
}

} // namespace sigmo::html
