#include "health_answer.h"

#include "lib/text.h"

#include <string>

namespace orbel_sigmo {

namespace {

constexpr std::string_view own_product = "orbel-sigmo";

// Longer than every text compared below; a decoded string is kept only up to one byte past
// this, which is enough to tell it differs.
constexpr std::size_t compared_length = 32;

// One pass over the body by the JSON grammar (RFC 8259), iterating over the bytes as they are.
// Invalid UTF-8 needs no repair first: outside strings any byte above 0x7F is an error either
// way, and inside strings a U+FFFD could not make a compared ASCII text equal. A byte-order mark
// is no JSON white space, so a body that starts with one is unreadable.
//
// Recursion follows the nesting, which is bounded by max_health_depth.
class HealthReader {
public:
  explicit HealthReader(std::string_view text) : text_(text) {}

  HealthIdentity read() {
    skip_white_space();
    const bool root_is_object = peek('{');
    if (!value(0))
      return HealthIdentity::Unreadable;
    skip_white_space();
    if (position_ != text_.size())
      return HealthIdentity::Unreadable;
    return root_is_object && product_is_own_ && protocol_is_one_ ? HealthIdentity::Own
                                                                 : HealthIdentity::Foreign;
  }

private:
  bool peek(char c) const { return position_ < text_.size() && text_[position_] == c; }

  bool take(char c) {
    if (!peek(c))
      return false;
    ++position_;
    return true;
  }

  void skip_white_space() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
        return;
      ++position_;
    }
  }

  // A value inside `depth` enclosing containers.
  bool value(std::size_t depth) {
    if (position_ >= text_.size())
      return false;
    switch (text_[position_]) {
    case '{':
      return depth < max_health_depth && object(depth + 1);
    case '[':
      return depth < max_health_depth && array(depth + 1);
    case '"':
      return string(nullptr);
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default:
      return number();
    }
  }

  // The object at `depth`; at depth 1 it is the body itself, whose two deciding members are
  // noted, the last of equal names counting.
  bool object(std::size_t depth) {
    take('{');
    skip_white_space();
    if (take('}'))
      return true;
    for (;;) {
      skip_white_space();
      std::string name;
      if (!string(depth == 1 ? &name : nullptr))
        return false;
      skip_white_space();
      if (!take(':'))
        return false;
      skip_white_space();
      if (!member_value(depth, name))
        return false;
      skip_white_space();
      if (take('}'))
        return true;
      if (!take(','))
        return false;
    }
  }

  bool member_value(std::size_t depth, const std::string& name) {
    if (depth == 1 && name == "product") {
      std::string product;
      const bool is_string = peek('"');
      if (!(is_string ? string(&product) : value(depth)))
        return false;
      product_is_own_ = is_string && product == own_product;
      return true;
    }
    if (depth == 1 && name == "desktop_protocol") {
      const std::size_t start = position_;
      if (!value(depth))
        return false;
      // The integer 1 has one spelling; 1.0, 1e0 and "1" are other values.
      protocol_is_one_ = text_.substr(start, position_ - start) == "1";
      return true;
    }
    return value(depth);
  }

  bool array(std::size_t depth) {
    take('[');
    skip_white_space();
    if (take(']'))
      return true;
    for (;;) {
      skip_white_space();
      if (!value(depth))
        return false;
      skip_white_space();
      if (take(']'))
        return true;
      if (!take(','))
        return false;
    }
  }

  // A string; its text goes to `decoded` when given, up to one byte past compared_length.
  bool string(std::string* decoded) {
    if (!take('"'))
      return false;
    while (position_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[position_++]);
      if (c == '"')
        return true;
      if (c < 0x20)
        return false;
      if (c != '\\') {
        if (decoded != nullptr && decoded->size() <= compared_length)
          decoded->push_back(static_cast<char>(c));
        continue;
      }
      char32_t code_point = 0;
      if (!escape(code_point))
        return false;
      if (decoded != nullptr && decoded->size() <= compared_length)
        sigmo::append_utf8(*decoded, code_point);
    }
    return false;
  }

  // The escape after a backslash. A surrogate must come as a high and low pair.
  bool escape(char32_t& code_point) {
    if (position_ >= text_.size())
      return false;
    switch (text_[position_++]) {
    case '"':
      code_point = '"';
      return true;
    case '\\':
      code_point = '\\';
      return true;
    case '/':
      code_point = '/';
      return true;
    case 'b':
      code_point = '\b';
      return true;
    case 'f':
      code_point = '\f';
      return true;
    case 'n':
      code_point = '\n';
      return true;
    case 'r':
      code_point = '\r';
      return true;
    case 't':
      code_point = '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
    }
    char32_t unit = 0;
    if (!hex4(unit) || (unit >= 0xDC00 && unit <= 0xDFFF))
      return false;
    if (unit < 0xD800 || unit > 0xDBFF) {
      code_point = unit;
      return true;
    }
    char32_t low = 0;
    if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
      return false;
    code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    return true;
  }

  bool hex4(char32_t& unit) {
    if (text_.size() - position_ < 4)
      return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<char32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  bool digit() const {
    return position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9';
  }

  // One or more digits.
  bool digits() {
    if (!digit())
      return false;
    while (digit())
      ++position_;
    return true;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool number() {
    take('-');
    if (!take('0') && !digits())
      return false;
    if (take('.') && !digits())
      return false;
    if (take('e') || take('E')) {
      if (!take('+'))
        take('-');
      if (!digits())
        return false;
    }
    return true;
  }

  bool literal(std::string_view word) {
    if (text_.substr(position_, word.size()) != word)
      return false;
    position_ += word.size();
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  bool product_is_own_ = false;
  bool protocol_is_one_ = false;
};

} // namespace

HealthIdentity read_health_identity(std::string_view body) {
  return HealthReader(body).read();
}

} // namespace orbel_sigmo
