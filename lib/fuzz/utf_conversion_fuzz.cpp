// UTF-8 and UTF-16 conversion over arbitrary bytes: the bytes as UTF-8, and the same bytes read as
// little-endian UTF-16 code units. The conversions must agree with each other and with validation,
// and every lossy result must be valid.
#include "fuzz_input.h"

#include "lib/text.h"

#include <cstring>
#include <string>

namespace {

using sigmo::fuzz::check;

// Checks validation, the lossy encoder, the step decoder and the UTF-16 conversions against one
// another on the same bytes, then checks trimming on them.
void check_utf8(std::string_view bytes) {
  const bool valid = sigmo::is_valid_utf8(bytes);
  const std::string lossy = sigmo::utf8_lossy(bytes);
  check(sigmo::is_valid_utf8(lossy), "utf8_lossy yields valid UTF-8");
  check(!valid || lossy == bytes, "utf8_lossy keeps valid text");

  // Decoding step by step gives the code points of the lossy decoder, and valid text re-encodes
  // to itself.
  const std::u32string points = sigmo::decode_utf8_lossy(bytes);
  // Built up step by step: the decoded code points, their re-encoding, and the number of
  // ill-formed sequences met.
  std::u32string stepped;
  std::string reencoded;
  std::size_t invalid = 0;
  // Each step removes point.length bytes, so a length of at least 1 is what moves the loop toward
  // the end of the text.
  for (std::string_view rest = bytes; !rest.empty();) {
    const sigmo::DecodedCodePoint point = sigmo::decode_utf8_code_point(rest);
    check(point.length >= 1 && point.length <= 4 && point.length <= rest.size(),
          "a decoded code point consumes 1 to 4 bytes of the text");
    check(point.valid || point.code_point == sigmo::replacement_character,
          "an ill-formed sequence decodes to U+FFFD");
    invalid += point.valid ? 0 : 1;
    stepped.push_back(point.code_point);
    // An ill-formed sequence re-encodes as U+FFFD, which is why the result is compared with
    // utf8_lossy and not with the input.
    sigmo::append_utf8(reencoded, point.code_point);
    rest.remove_prefix(point.length);
  }
  check(stepped == points, "decode_utf8_lossy agrees with decode_utf8_code_point");
  check(reencoded == lossy, "re-encoding the decoded code points gives utf8_lossy");
  // Text counts as valid exactly when no step reported an ill-formed sequence.
  check(valid == (invalid == 0), "is_valid_utf8 agrees with the decoder");

  const auto utf16 = sigmo::utf8_to_utf16(bytes);
  check(utf16.ok() == valid, "utf8_to_utf16 fails exactly on invalid UTF-8");
  if (utf16.ok()) {
    const auto back = sigmo::utf16_to_utf8(*utf16);
    check(back.ok() && *back == bytes, "valid UTF-8 survives a trip through UTF-16");
  } else {
    // The strict conversion's offset must point at a sequence that fails to decode, with valid
    // text before it, so it is the first bad one.
    const std::size_t offset = utf16.error().offset;
    check(offset < bytes.size() && sigmo::is_valid_utf8(bytes.substr(0, offset)) &&
              !sigmo::decode_utf8_code_point(bytes.substr(offset)).valid,
          "the reported offset is that of the first ill-formed sequence");
  }
  const std::u16string lossy16 = sigmo::utf8_to_utf16_lossy(bytes);
  check(sigmo::utf16_to_utf8_lossy(lossy16) == lossy, "lossy UTF-16 holds the lossy text");

  // Trimming must answer a view into the input's own bytes, so the check compares pointers and not
  // contents.
  const std::string_view trimmed = sigmo::trim_white_space(bytes);
  check(trimmed.data() >= bytes.data() &&
            trimmed.data() + trimmed.size() <= bytes.data() + bytes.size(),
        "trimming answers a part of the text");
  check(sigmo::trim_white_space(trimmed) == trimmed, "trimming twice changes nothing");
}

void check_utf16(std::string_view bytes) {
  // Two bytes make one code unit, low byte first: bytes 0x41 0x00 give U+0041, and an odd final
  // byte is dropped by the division.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  const std::string lossy = sigmo::utf16_to_utf8_lossy(units);
  check(sigmo::is_valid_utf8(lossy), "utf16_to_utf8_lossy yields valid UTF-8");
  const auto strict = sigmo::utf16_to_utf8(units);
  if (strict.ok()) {
    check(*strict == lossy, "strict and lossy UTF-16 decoding agree on valid text");
    const auto back = sigmo::utf8_to_utf16(*strict);
    check(back.ok() && *back == units, "valid UTF-16 survives a trip through UTF-8");
  } else {
    const std::size_t index = strict.error().index;
    // A failed strict conversion must name a unit in the surrogate range, and the text before it
    // must still convert strictly.
    check(index < units.size() && units[index] >= 0xD800 && units[index] <= 0xDFFF,
          "the reported index is that of a surrogate");
    check(sigmo::utf16_to_utf8(std::u16string_view(units).substr(0, index)).ok(),
          "the reported surrogate is the first lone one");
  }
}

} // namespace

// The same bytes are read both as UTF-8 and as little-endian UTF-16.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_utf8(bytes);
  check_utf16(bytes);
  return 0;
}
