/*
 * Checks SHA-256 digests against reference values and pins the padded standard base64 form in both
 * directions, including what decoding refuses.
 */
#include "lib/base64.h"
#include "lib/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sigmo {
namespace {

// Copies each character into a byte vector so that expected decodes compare as bytes.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Reference values from the openssl command line: `printf ... | openssl dgst -sha256 -binary |
// openssl base64 -A`.
TEST(Sha256, MatchesIndependentDigests) {
  EXPECT_EQ(base64_encode(sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(base64_encode(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(base64_encode(sha256("a\nb\n")), "kRFp3arxRq/1OfWMJsSJrzuJLf8P4oPBwmTGWuWqWaI=");
}

TEST(Base64, EncodesWithPaddingAndStandardAlphabet) {
  // Padding follows the input length mod 3: one byte gives two characters and "==", two bytes give
  // three and "=", three bytes give four with no padding.
  EXPECT_EQ(base64_encode({}), "");
  EXPECT_EQ(base64_encode(bytes_of("f")), "Zg==");
  EXPECT_EQ(base64_encode(bytes_of("fo")), "Zm8=");
  EXPECT_EQ(base64_encode(bytes_of("foo")), "Zm9v");
  // These bytes reach the alphabet's last two symbols, '+' and '/'.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, DecodeGivesTheTrueLengthWithoutPaddingBytes) {
  EXPECT_EQ(base64_decode("Zg==").value(), bytes_of("f"));
  EXPECT_EQ(base64_decode("Zm8=").value(), bytes_of("fo"));
  EXPECT_EQ(base64_decode("Zm9v").value(), bytes_of("foo"));
  EXPECT_EQ(base64_decode("").value(), std::vector<std::uint8_t>{});
  const Sha256Digest digest = sha256("abc");
  EXPECT_EQ(base64_decode(base64_encode(digest)).value(),
            std::vector<std::uint8_t>(digest.begin(), digest.end()));
}

TEST(Base64, DecodeRefusesWhatIsNotTheStandardForm) {
  // A length that is not a multiple of four is BadLength, while "=" in the middle, a space, the
  // URL-safe '-' and '_', and three "=" are each BadCharacter.
  EXPECT_EQ(base64_decode("Zg=").error(), Base64Error::BadLength);
  EXPECT_EQ(base64_decode("Zg=A").error(), Base64Error::BadCharacter);
  EXPECT_EQ(base64_decode("Z g=").error(), Base64Error::BadCharacter);
  EXPECT_EQ(base64_decode("Zm-_").error(), Base64Error::BadCharacter);
  EXPECT_EQ(base64_decode("Z===").error(), Base64Error::BadCharacter);
}

} // namespace
} // namespace sigmo
