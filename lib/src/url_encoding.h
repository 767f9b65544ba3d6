// Code points and percent-encoding for the URL parser: the input is decoded from UTF-8 once,
// and each component is encoded back with its own percent-encode set.
#pragma once

#include <string>
#include <string_view>

namespace sigmo::url_encoding {

// Stands for the end of input in the parser's state machine; no code point has this value.
inline constexpr char32_t kEndOfInput = 0xFFFFFFFF;

// The standard's percent-encode sets. All hold the C0 controls and everything above "~";
// special-query and path extend query, and userinfo extends path.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

std::string encode_utf8(std::u32string_view code_points);

// Appends `code_point` as UTF-8, each byte as "%XX" (upper-case hex) when the code point is in
// `set`.
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);
std::string percent_encode(std::u32string_view code_points, EncodeSet set);

// "%XX" with two hex digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view bytes);

inline bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char32_t ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
int hex_value(char32_t c);

} // namespace sigmo::url_encoding
