/*
 * Decodes, checks and converts Unicode text. decode_utf8_code_point reads one code point from
 * UTF-8 and reports its length and validity, replacing each ill-formed maximal subpart with
 * U+FFFD. The lossy converters keep these replacements, while the strict ones stop at the first
 * invalid one and report where it began. UTF-16 input goes through a walker that joins surrogate
 * pairs and passes lone surrogates on, which the strict encoder rejects and append_utf8 replaces.
 * trim_white_space strips the characters is_white_space accepts from both ends.
 */
#include "lib/text.h"

#include "lib/fatal.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace sigmo {
namespace {

constexpr bool is_surrogate(char32_t code_point) {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}
constexpr bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The well-formed sequences after a lead byte: how many continuation bytes follow, and the range
// the first of them must lie in (the narrower ranges rule out overlong forms, surrogates and
// values above U+10FFFF); later continuation bytes are always 80..BF.
struct LeadByte {
  std::size_t continuation_bytes;
  char32_t initial_bits;
  unsigned char first_low;
  unsigned char first_high;
};

// Examples: after 0xE0 the next byte must be A0..BF, ruling out overlong forms; after 0xED it must
// be 80..9F, ruling out surrogates; after 0xF4 it must be 80..8F, capping at U+10FFFF. C0, C1,
// F5..FF and continuation bytes start nothing.
std::optional<LeadByte> classify_lead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF)
    return LeadByte{1, char32_t(lead & 0x1F), 0x80, 0xBF};
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return LeadByte{2, char32_t(lead & 0x0F), low, high};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return LeadByte{3, char32_t(lead & 0x07), low, high};
  }
  return std::nullopt;
}

// U+1F600: the offset is 0xF600, whose bits above the low ten give 0x3D, so D83D, and whose low
// ten bits 0x200 give DE00.
void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  const char32_t offset = code_point - 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

// Calls `visit` with each decoded code point of the text, in order, while it answers true.
template <class Visit> void for_each_code_point(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const DecodedCodePoint decoded = decode_utf8_code_point(text);
    if (!visit(decoded))
      return;
    text.remove_prefix(decoded.length);
  }
}

// The length of the White_Space character that ends the text, or 0. Every White_Space character
// above ASCII is 2 or 3 bytes long and starts with a lead byte, which can never be the
// continuation of an earlier sequence: a match at the end is what forward decoding would find.
std::size_t trailing_white_space_length(std::string_view text) {
  // Tries the last one, two, then three bytes; the decode must use exactly those bytes, so a
  // suffix that decodes shorter does not count.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const DecodedCodePoint decoded = decode_utf8_code_point(text.substr(text.size() - length));
    if (decoded.valid && decoded.length == length && is_white_space(decoded.code_point))
      return length;
  }
  return 0;
}

} // namespace

DecodedCodePoint decode_utf8_code_point(std::string_view text) {
  if (text.empty())
    fatal("decode_utf8_code_point() needs at least one byte");
  const auto byte_at = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte_at(0);
  // ASCII is its own code point, one byte long.
  if (lead < 0x80)
    return {lead, 1, true};
  const std::optional<LeadByte> kind = classify_lead(lead);
  if (!kind)
    return {replacement_character, 1, false};

  char32_t code_point = kind->initial_bits;
  unsigned char low = kind->first_low;
  unsigned char high = kind->first_high;
  std::size_t length = 1;
  for (std::size_t i = 0; i < kind->continuation_bytes; ++i) {
    // Example: 0xE2 followed by 'A' stops at 'A' with length 1, so the next decode reads 'A' as
    // itself.
    if (length >= text.size() || byte_at(length) < low || byte_at(length) > high)
      return {replacement_character, length, false}; // the maximal subpart ends here
    code_point = (code_point << 6) | (byte_at(length) & 0x3F);
    // Only the first continuation byte has a narrowed range.
    low = 0x80;
    high = 0xBF;
    ++length;
  }
  return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t at = 0;
  while (at < text.size()) {
    // ASCII, most of a served page, is passed eight bytes at a time.
    std::uint64_t word = kHighBits;
    // Starting from kHighBits makes a tail shorter than eight bytes fail the fast test, so it is
    // decoded one code point at a time; memcpy reads the eight bytes with no alignment
    // requirement.
    if (text.size() - at >= sizeof word)
      std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & kHighBits) == 0) {
      at += sizeof word;
      continue;
    }
    const DecodedCodePoint decoded = decode_utf8_code_point(text.substr(at));
    if (!decoded.valid)
      return false;
    at += decoded.length;
  }
  return true;
}

// Each invalid subpart becomes one U+FFFD, which takes three bytes, so the output can be longer
// than the input.
std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](const DecodedCodePoint& decoded) {
    append_utf8(out, decoded.code_point);
    return true;
  });
  return out;
}

std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](const DecodedCodePoint& decoded) {
    out.push_back(decoded.code_point);
    return true;
  });
  return out;
}

// Surrogates and values above U+10FFFF are written as U+FFFD. U+00E9 takes the two-byte branch:
// 0xC0|3 gives 0xC3 and 0x80|0x29 gives 0xA9.
void append_utf8(std::string& out, char32_t code_point) {
  if (is_surrogate(code_point) || code_point > 0x10FFFF)
    code_point = replacement_character;
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

std::string InvalidUtf8::message() const {
  return "invalid UTF-8 at byte " + std::to_string(offset);
}

std::string UnpairedSurrogate::message() const {
  return "unpaired UTF-16 surrogate at index " + std::to_string(index);
}

Result<std::u16string, InvalidUtf8> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  std::optional<InvalidUtf8> failure;
  // offset sums the lengths of the valid code points before the failure, which is the failing
  // byte's position; whatever was already converted is dropped.
  for_each_code_point(text, [&](const DecodedCodePoint& decoded) {
    if (!decoded.valid) {
      failure = InvalidUtf8{offset};
      return false;
    }
    append_utf16(out, decoded.code_point);
    offset += decoded.length;
    return true;
  });
  if (failure)
    return Err{*failure};
  return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](const DecodedCodePoint& decoded) {
    append_utf16(out, decoded.code_point);
    return true;
  });
  return out;
}

namespace {

// Calls `visit(code_point, index)` for each code point of UTF-16 text, a lone surrogate being
// passed as itself, while it answers true.
template <class Visit> void for_each_utf16_code_point(std::u16string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code_point = text[i];
    const std::size_t index = i;
    // Only a high unit directly followed by a low one is joined: D83D DE00 gives 0x10000 + 0xF400
    // + 0x200, U+1F600, and index stays at the high unit.
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      code_point =
          0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (!visit(code_point, index))
      return;
  }
}

} // namespace

Result<std::string, UnpairedSurrogate> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  std::optional<UnpairedSurrogate> failure;
  for_each_utf16_code_point(text, [&](char32_t code_point, std::size_t index) {
    // After pairing, any surrogate left is unpaired; index counts UTF-16 units.
    if (is_surrogate(code_point)) {
      failure = UnpairedSurrogate{index};
      return false;
    }
    append_utf8(out, code_point);
    return true;
  });
  if (failure)
    return Err{*failure};
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_utf16_code_point(text, [&](char32_t code_point, std::size_t) {
    append_utf8(out, code_point); // a lone surrogate comes out as U+FFFD
    return true;
  });
  return out;
}

bool is_white_space(char32_t code_point) {
  switch (code_point) {
  case 0x0009:
  case 0x000A:
  case 0x000B:
  case 0x000C:
  case 0x000D:
  case 0x0020:
  case 0x0085:
  case 0x00A0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return code_point >= 0x2000 && code_point <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const DecodedCodePoint decoded = decode_utf8_code_point(text);
    // Stops at an invalid byte as well, which is then kept.
    if (!decoded.valid || !is_white_space(decoded.code_point))
      break;
    text.remove_prefix(decoded.length);
  }
  // Repeats until the end holds no White_Space character, so a whole run of them goes.
  while (const std::size_t length = trailing_white_space_length(text))
    text.remove_suffix(length);
  return text;
}

} // namespace sigmo
