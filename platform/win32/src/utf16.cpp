/*
 * Converts UTF-8 to UTF-16 one code point at a time, and lowers ASCII-only UTF-16 text into a byte
 * string. decode_lead reads how many continuation bytes follow a lead byte and the smallest value
 * that length may carry. utf8_to_utf16 folds in the continuation bytes, checks the result and
 * hands it to append_utf16. Any malformed sequence makes the whole conversion answer none, never a
 * partial string.
 */
#include "utf16.h"

#include <cstdint>

namespace win32_sim::detail {
namespace {

struct Lead {
  int continuation_bytes;
  char32_t initial;
  // The smallest code point this length may encode; anything below it is overlong, so C0 80
  // decodes to 0, which is under 0x80, and is refused.
  char32_t minimum;
};

std::optional<Lead> decode_lead(unsigned char byte) {
  if (byte < 0x80) {
    return Lead{0, byte, 0};
  }
  if ((byte & 0xE0) == 0xC0) {
    return Lead{1, char32_t(byte & 0x1F), 0x80};
  }
  if ((byte & 0xF0) == 0xE0) {
    return Lead{2, char32_t(byte & 0x0F), 0x800};
  }
  if ((byte & 0xF8) == 0xF0) {
    return Lead{3, char32_t(byte & 0x07), 0x10000};
  }
  return std::nullopt;
}

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  // For U+1F600: 0x1F600 - 0x10000 = 0xF600, which gives 0xD800 + 0x3D = 0xD83D and then 0xDC00 +
  // 0x200 = 0xDE00.
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

} // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = decode_lead(static_cast<unsigned char>(text[i]));
    const std::size_t left = text.size() - i;
    // A lead that needs n continuation bytes, with n or fewer bytes left, runs past the end of
    // text.
    if (!lead || left <= static_cast<std::size_t>(lead->continuation_bytes)) {
      return std::nullopt;
    }
    char32_t code_point = lead->initial;
    for (int k = 1; k <= lead->continuation_bytes; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xC0) != 0x80) {
        return std::nullopt;
      }
      code_point = (code_point << 6) | (byte & 0x3F);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < lead->minimum || surrogate || code_point > 0x10FFFF) {
      return std::nullopt;
    }
    append_utf16(out, code_point);
    i += 1 + lead->continuation_bytes;
  }
  return out;
}

std::optional<std::string> ascii_lowered(const char16_t* text) {
  std::string out;
  // text must not be null; the loop stops at the first zero unit.
  for (; *text != 0; ++text) {
    char16_t unit = *text;
    if (unit > 0x7F) {
      return std::nullopt;
    }
    if (unit >= u'A' && unit <= u'Z') {
      unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    out.push_back(static_cast<char>(unit));
  }
  return out;
}

} // namespace win32_sim::detail
