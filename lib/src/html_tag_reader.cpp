#include "html_tag_reader.h"

#include "lib/ascii.h"

#include <algorithm>
#include <array>

namespace sigmo::html {
namespace {

bool is_tag_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ---- character references in attribute values ----

struct NamedReference {
  std::string_view name;
  std::string_view text;
};

// The named references that decode to ASCII; every other one decodes to text outside ASCII, which
// no label or content syntax holds, so it may stay as written.
constexpr auto kAsciiReferences = std::to_array<NamedReference>({
    {"Tab;", "\t"},
    {"NewLine;", "\n"},
    {"excl;", "!"},
    {"quot;", "\""},
    {"QUOT;", "\""},
    {"num;", "#"},
    {"dollar;", "$"},
    {"percnt;", "%"},
    {"amp;", "&"},
    {"AMP;", "&"},
    {"apos;", "'"},
    {"lpar;", "("},
    {"rpar;", ")"},
    {"ast;", "*"},
    {"midast;", "*"},
    {"plus;", "+"},
    {"comma;", ","},
    {"period;", "."},
    {"sol;", "/"},
    {"colon;", ":"},
    {"semi;", ";"},
    {"lt;", "<"},
    {"LT;", "<"},
    {"equals;", "="},
    {"gt;", ">"},
    {"GT;", ">"},
    {"quest;", "?"},
    {"commat;", "@"},
    {"lsqb;", "["},
    {"lbrack;", "["},
    {"bsol;", "\\"},
    {"rsqb;", "]"},
    {"rbrack;", "]"},
    {"Hat;", "^"},
    {"lowbar;", "_"},
    {"UnderBar;", "_"},
    {"grave;", "`"},
    {"DiacriticalGrave;", "`"},
    {"lcub;", "{"},
    {"lbrace;", "{"},
    {"verbar;", "|"},
    {"vert;", "|"},
    {"VerticalLine;", "|"},
    {"rcub;", "}"},
    {"rbrace;", "}"},
    {"fjlig;", "fj"},
    // Legacy names without ";", which an attribute value decodes unless "=" or a letter or digit
    // follows.
    {"quot", "\""},
    {"QUOT", "\""},
    {"amp", "&"},
    {"AMP", "&"},
    {"lt", "<"},
    {"LT", "<"},
    {"gt", ">"},
    {"GT", ">"},
});

constexpr std::string_view kNotAscii = "\xEF\xBF\xBD"; // U+FFFD stands for any other character

// A numeric reference whose "&#" is at `at`: appends what it decodes to and answers where it
// ends, or answers `at` when no digits follow (the "&" is then text).
std::size_t numeric_reference(std::string_view raw, std::size_t at, std::string& out) {
  std::size_t i = at + 2;
  const bool hex = i < raw.size() && (raw[i] == 'x' || raw[i] == 'X');
  i += hex ? 1 : 0;
  const std::size_t digits = i;
  unsigned long value = 0;
  for (; i < raw.size(); ++i) {
    const char c = ascii_lower(raw[i]);
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(hex && c >= 'a' && c <= 'f')) {
      break;
    }
    value = std::min(value * (hex ? 16 : 10) + (digit ? c - '0' : c - 'a' + 10), 0x110000UL);
  }
  if (i == digits) {
    return at;
  }
  if (i < raw.size() && raw[i] == ';') {
    ++i;
  }
  if (value > 0 && value < 0x80) {
    out += static_cast<char>(value);
  } else {
    out += kNotAscii;
  }
  return i;
}

// A named reference whose "&" is at `at`, as numeric_reference.
std::size_t named_reference(std::string_view raw, std::size_t at, std::string& out) {
  for (const NamedReference& reference : kAsciiReferences) {
    if (raw.substr(at + 1).starts_with(reference.name)) {
      const std::size_t end = at + 1 + reference.name.size();
      const bool legacy = !reference.name.ends_with(';');
      if (legacy && end < raw.size() && (raw[end] == '=' || is_letter_or_digit(raw[end]))) {
        return at;
      }
      out += reference.text;
      return end;
    }
  }
  return at;
}

std::string decode_references(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '&') {
      const std::size_t end = raw.substr(i + 1).starts_with('#') ? numeric_reference(raw, i, out)
                                                                 : named_reference(raw, i, out);
      if (end != i) {
        i = end;
        continue;
      }
    }
    out += raw[i++];
  }
  return out;
}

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

class TagReader {
public:
  TagReader(std::string_view text, std::size_t from) : text_(text), at_(from) {}

  Tag read() {
    while (at_ < text_.size() && !is_tag_space(text_[at_]) && text_[at_] != '/' &&
           text_[at_] != '>') {
      tag_.name += ascii_lower(text_[at_++]);
    }
    for (; at_ < text_.size(); ++at_) {
      if (step(text_[at_])) {
        finish_attribute();
        tag_.end = at_ + 1;
        break;
      }
    }
    return std::move(tag_);
  }

private:
  // Reads one character; answers true at the ">" that ends the tag.
  bool step(char c) {
    const bool space = is_tag_space(c);
    switch (state_) {
    case TagState::BeforeAttributeName:
    case TagState::AfterAttributeName:
      if (c == '>') {
        return true;
      }
      if (c == '/') {
        state_ = TagState::SelfClosing;
      } else if (c == '=' && state_ == TagState::AfterAttributeName) {
        state_ = TagState::BeforeAttributeValue;
      } else if (!space) {
        start_attribute(c);
      }
      return false;
    case TagState::AttributeName:
      if (c == '>') {
        return true;
      }
      if (space || c == '/') {
        state_ = space ? TagState::AfterAttributeName : TagState::SelfClosing;
      } else if (c == '=') {
        state_ = TagState::BeforeAttributeValue;
      } else {
        name_ += ascii_lower(c);
      }
      return false;
    case TagState::BeforeAttributeValue:
      if (c == '>') {
        return true;
      }
      if (c == '"' || c == '\'') {
        state_ = c == '"' ? TagState::DoubleQuoted : TagState::SingleQuoted;
      } else if (!space) {
        state_ = TagState::Unquoted;
        value_ += c;
      }
      return false;
    case TagState::DoubleQuoted:
    case TagState::SingleQuoted:
      if (c == (state_ == TagState::DoubleQuoted ? '"' : '\'')) {
        state_ = TagState::AfterQuotedValue;
      } else {
        value_ += c;
      }
      return false;
    case TagState::Unquoted:
      if (c == '>') {
        return true;
      }
      if (space) {
        state_ = TagState::BeforeAttributeName;
      } else {
        value_ += c;
      }
      return false;
    case TagState::AfterQuotedValue:
    case TagState::SelfClosing:
      if (c == '>') {
        return true;
      }
      state_ = TagState::BeforeAttributeName;
      if (c == '/') {
        state_ = TagState::SelfClosing;
      } else if (!space) {
        start_attribute(c);
      }
      return false;
    }
    return false;
  }

  void start_attribute(char first) {
    finish_attribute();
    in_attribute_ = true;
    name_ = ascii_lower(first);
    state_ = TagState::AttributeName;
  }

  void finish_attribute() {
    if (!in_attribute_) {
      return;
    }
    in_attribute_ = false;
    tag_.attributes.push_back({std::move(name_), decode_references(value_)});
    name_.clear();
    value_.clear();
  }

  std::string_view text_;
  std::size_t at_;
  Tag tag_;
  TagState state_ = TagState::BeforeAttributeName;
  bool in_attribute_ = false;
  std::string name_;
  std::string value_;
};

} // namespace

Tag read_tag(std::string_view text, std::size_t from) {
  return TagReader(text, from).read();
}

} // namespace sigmo::html
