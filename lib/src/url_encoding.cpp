/*
 * Implements percent-encoding and decoding for the URL parser. in_set decides whether a code point
 * belongs to an encode set. append_percent_encoded writes either the raw ASCII character or the
 * code point's UTF-8 bytes as %XX triples, and percent_encode applies that to a whole code-point
 * string. percent_decode works the other way on bytes and copies malformed escapes unchanged.
 */
#include "url_encoding.h"

#include "lib/text.h"

namespace sigmo::url_encoding {
namespace {

bool in_set(char32_t c, EncodeSet set) {
  // Controls, DEL and every non-ASCII code point are in every set, so the cases below only list
  // ASCII extras; it also means a code point outside the set is printable ASCII and fits in one
  // char.
  if (c <= 0x1F || c > 0x7E)
    return true;
  switch (set) {
  case EncodeSet::C0Control:
    return false;
  case EncodeSet::Fragment:
    return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  case EncodeSet::Query:
    return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  case EncodeSet::SpecialQuery:
    return in_set(c, EncodeSet::Query) || c == '\'';
  case EncodeSet::Path:
    return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  case EncodeSet::Userinfo:
    // The range '[' to '^' covers '[', '\\', ']' and '^'.
    return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

} // namespace

int hex_value(char32_t c) {
  if (is_ascii_digit(c))
    return int(c - '0');
  if (c >= 'a' && c <= 'f')
    return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return int(c - 'A' + 10);
  return -1;
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points)
    append_utf8(out, c);
  return out;
}

void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set) {
  if (!in_set(code_point, set)) {
    out.push_back(char(code_point));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, code_point);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
}

std::string percent_encode(std::u32string_view code_points, EncodeSet set) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points)
    append_percent_encoded(out, c, set);
  return out;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Both hex digits must be present and valid; "%4" at the end or "%zz" fall through and are
    // copied byte by byte.
    if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 &&
        hex_value(bytes[i + 2]) >= 0) {
      out.push_back(char(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
      // Skips the two digits, and the loop's ++i passes the last one, so "%41b" decodes to "Ab".
      i += 2;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

} // namespace sigmo::url_encoding
