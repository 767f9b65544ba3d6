// Character references as the HTML tokenizer reads them, for the readers of a document's start:
// the prefix (references that stand for whitespace) and the encoding scan (attribute values).
// Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sigmo::html {

struct NumericReference {
  std::size_t end;     // one past "&#", the digits and an optional ";"
  unsigned long value; // the number written, held at 0x110000 once it is past every character
};

// The numeric reference whose "&#" is at `at` (decimal, or hex after "x" or "X", leading zeros,
// ";" optional); none when no digit follows, and the "&" is then text.
std::optional<NumericReference> numeric_reference(std::string_view text, std::size_t at);

// An attribute's value as written, with its character references decoded as far as an encoding
// declaration can tell: every reference to an ASCII character is decoded, any other character
// reads as U+FFFD, and so does a NUL (as the tokenizer reads it in a value).
std::string decode_attribute_value(std::string_view raw);

} // namespace sigmo::html
