#include "lib/html_prefix.h"

#include "html_comment.h"
#include "lib/ascii.h"

#include <algorithm>
#include <string>

namespace sigmo::html {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where a token that ends at the next ">" ends (bogus comments, doctypes); npos at the text's end.
std::size_t after_next_gt(std::string_view text, std::size_t from) {
  const std::size_t gt = text.find('>', from);
  return gt == std::string_view::npos ? gt : gt + 1;
}

struct Tag {
  std::string name; // its first letters, ASCII in lower case as the tokenizer keeps them
  std::size_t end;  // npos: the text ends inside the tag, which then makes no token
};

// The states of a tag's attributes: only quotes opened where a value begins hold a ">".
enum class TagState {
  BeforeAttributeName,
  AttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  DoubleQuoted,
  SingleQuoted,
  Unquoted,
  AfterQuotedValue,
  SelfClosing,
};

// Reads a start or end tag whose name begins at `from`.
Tag read_tag(std::string_view text, std::size_t from) {
  Tag tag{{}, std::string_view::npos};
  std::size_t i = from;
  while (i < text.size() && !is_whitespace(text[i]) && text[i] != '/' && text[i] != '>') {
    // Five letters tell every name the prefix looks for from any longer one.
    if (tag.name.size() < 5) {
      tag.name += ascii_lower(text[i]);
    }
    ++i;
  }
  // What ends the name (whitespace, "/" or ">") reads as it would before an attribute.
  TagState state = TagState::BeforeAttributeName;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool quoted = state == TagState::DoubleQuoted || state == TagState::SingleQuoted;
    if (c == '>' && !quoted) {
      tag.end = i + 1;
      return tag;
    }
    const bool space = is_whitespace(c);
    switch (state) {
    case TagState::BeforeAttributeName:
    case TagState::AfterAttributeName:
      if (c == '/') {
        state = TagState::SelfClosing;
      } else if (c == '=') {
        state = state == TagState::AfterAttributeName ? TagState::BeforeAttributeValue
                                                      : TagState::AttributeName;
      } else if (!space) {
        state = TagState::AttributeName;
      }
      break;
    case TagState::AttributeName:
      state = space      ? TagState::AfterAttributeName
              : c == '/' ? TagState::SelfClosing
              : c == '=' ? TagState::BeforeAttributeValue
                         : state;
      break;
    case TagState::BeforeAttributeValue:
      state = c == '"'    ? TagState::DoubleQuoted
              : c == '\'' ? TagState::SingleQuoted
              : space     ? state
                          : TagState::Unquoted;
      break;
    case TagState::DoubleQuoted:
    case TagState::SingleQuoted:
      if (c == (state == TagState::DoubleQuoted ? '"' : '\'')) {
        state = TagState::AfterQuotedValue;
      }
      break;
    case TagState::Unquoted:
      if (space) {
        state = TagState::BeforeAttributeName;
      }
      break;
    case TagState::AfterQuotedValue:
    case TagState::SelfClosing:
      // Anything else is read again as before an attribute's name.
      state = c == '/' ? TagState::SelfClosing
              : space  ? TagState::BeforeAttributeName
                       : TagState::AttributeName;
      break;
    }
  }
  return tag;
}

// Where a character reference at `at` that decodes to whitespace ends, as the tokenizer reads
// it: numeric ("&#32;", "&#x20;", leading zeros, ";" optional) or "&Tab;" and "&NewLine;"; npos
// for any other "&", which is text.
std::size_t whitespace_reference_end(std::string_view text, std::size_t at) {
  for (std::string_view named : {"&Tab;", "&NewLine;"}) {
    if (text.substr(at).starts_with(named)) {
      return at + named.size();
    }
  }
  if (!text.substr(at).starts_with("&#")) {
    return std::string_view::npos;
  }
  std::size_t i = at + 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  i += hex ? 1 : 0;
  const std::size_t digits = i;
  unsigned long value = 0;
  for (; i < text.size(); ++i) {
    const char c = ascii_lower(text[i]);
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(hex && c >= 'a' && c <= 'f')) {
      break;
    }
    value = std::min(value * (hex ? 16 : 10) + (digit ? c - '0' : c - 'a' + 10), 0x110000UL);
  }
  if (i == digits || value > 0x7F || !is_whitespace(static_cast<char>(value))) {
    return std::string_view::npos;
  }
  return i < text.size() && text[i] == ';' ? i + 1 : i;
}

bool ends_the_prefix_as_end_tag(const std::string& name) {
  return name == "head" || name == "body" || name == "html" || name == "br";
}

} // namespace

std::optional<PrefixToken> PrefixReader::next() {
  if (done_ || offset_ == text_.size()) {
    return std::nullopt;
  }
  const std::size_t begin = offset_;
  const std::string_view rest = text_.substr(begin);
  auto token = [&](PrefixTokenKind kind, std::size_t end) -> std::optional<PrefixToken> {
    const bool closed = end != std::string_view::npos;
    offset_ = closed ? end : text_.size();
    done_ = !closed || kind == PrefixTokenKind::HeadStartTag;
    return PrefixToken{kind, begin, offset_, closed};
  };
  auto run_end = [&](auto in_run) {
    std::size_t end = begin;
    while (end < text_.size() && in_run(text_[end])) {
      ++end;
    }
    return end;
  };
  auto stop = [&]() -> std::optional<PrefixToken> {
    done_ = true;
    return std::nullopt;
  };

  if (begin == 0 && rest.starts_with(kByteOrderMark)) {
    return token(PrefixTokenKind::ByteOrderMark, kByteOrderMark.size());
  }
  if (is_whitespace(rest[0])) {
    return token(PrefixTokenKind::Whitespace, run_end(is_whitespace));
  }
  if (rest[0] == '&') {
    const std::size_t end = whitespace_reference_end(text_, begin);
    return end == std::string_view::npos ? stop()
                                         : token(PrefixTokenKind::WhitespaceReference, end);
  }
  if (rest[0] == '\0') {
    return token(PrefixTokenKind::Null, run_end([](char c) { return c == '\0'; }));
  }
  if (rest[0] != '<' || rest.size() < 2) {
    return stop(); // text, or a "<" that the tokenizer reads as text
  }
  const char second = rest[1];
  if (second == '!') {
    if (rest.substr(2).starts_with("--")) {
      return token(PrefixTokenKind::Comment, comment_end(text_, begin + 4));
    }
    const bool doctype = equals_ignoring_ascii_case(rest.substr(2, 7), "doctype");
    return token(doctype ? PrefixTokenKind::Doctype : PrefixTokenKind::Comment,
                 after_next_gt(text_, begin + 2));
  }
  if (second == '?') {
    return token(PrefixTokenKind::Comment, after_next_gt(text_, begin + 2));
  }
  if (second == '/') {
    if (rest.size() < 3) {
      return stop(); // "</" at the end is text
    }
    if (rest[2] == '>') {
      return token(PrefixTokenKind::IgnoredEndTag, begin + 3);
    }
    if (!is_ascii_alpha(rest[2])) {
      return token(PrefixTokenKind::Comment, after_next_gt(text_, begin + 2));
    }
    const Tag tag = read_tag(text_, begin + 2);
    if (tag.end == std::string_view::npos || ends_the_prefix_as_end_tag(tag.name)) {
      return stop();
    }
    return token(PrefixTokenKind::IgnoredEndTag, tag.end);
  }
  if (!is_ascii_alpha(second)) {
    return stop();
  }
  const Tag tag = read_tag(text_, begin + 1);
  if (tag.end == std::string_view::npos) {
    return stop(); // a tag the text ends inside makes no token
  }
  if (tag.name == "html") {
    return token(PrefixTokenKind::HtmlStartTag, tag.end);
  }
  if (tag.name == "head") {
    return token(PrefixTokenKind::HeadStartTag, tag.end);
  }
  return stop();
}

std::size_t head_insertion_offset(std::string_view text) {
  PrefixReader reader(text);
  while (std::optional<PrefixToken> token = reader.next()) {
    if (!token->closed) {
      return token->begin;
    }
    if (token->kind == PrefixTokenKind::HeadStartTag) {
      return token->end;
    }
  }
  return reader.offset();
}

} // namespace sigmo::html
