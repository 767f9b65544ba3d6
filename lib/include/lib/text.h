// UTF-8 and UTF-16 text: validation, decoding, conversion and White_Space trimming.
//
// Invalid UTF-8 is replaced the way the Unicode standard recommends and web browsers do: each
// maximal subpart of an ill-formed sequence (the longest prefix of a well-formed sequence, or a
// single byte when none) becomes one U+FFFD. Overlong forms, encoded surrogates and values above
// U+10FFFF are ill-formed. Every function here is pure and safe on any thread.
#pragma once

#include "lib/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace sigmo {

inline constexpr char32_t replacement_character = U'\uFFFD';

// One decoded code point: a valid one, or U+FFFD standing for `length` ill-formed bytes.
struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length; // bytes consumed, at least 1
  bool valid;

  friend bool operator==(const DecodedCodePoint&, const DecodedCodePoint&) = default;
};

// Decodes the code point at the start of `text`, which must not be empty.
DecodedCodePoint decode_utf8_code_point(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed subpart replaced by U+FFFD: always valid UTF-8.
std::string utf8_lossy(std::string_view text);
// The code points of the text, ill-formed subparts as U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);

// Appends the UTF-8 form of a code point; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

struct InvalidUtf8 {
  std::size_t offset; // byte offset of the first ill-formed sequence

  std::string message() const;
  friend bool operator==(const InvalidUtf8&, const InvalidUtf8&) = default;
};

struct UnpairedSurrogate {
  std::size_t index; // index of the first lone surrogate code unit

  std::string message() const;
  friend bool operator==(const UnpairedSurrogate&, const UnpairedSurrogate&) = default;
};

Result<std::u16string, InvalidUtf8> utf8_to_utf16(std::string_view text);
std::u16string utf8_to_utf16_lossy(std::string_view text);

Result<std::string, UnpairedSurrogate> utf16_to_utf8(std::u16string_view text);
// Each lone surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// The 25 code points of Unicode's White_Space property. U+FEFF (the byte-order mark) is not one.
bool is_white_space(char32_t code_point);

// The text without the White_Space characters at either end. Bytes that are not well-formed
// UTF-8 are not white space and stop the trimming.
std::string_view trim_white_space(std::string_view text);

} // namespace sigmo
