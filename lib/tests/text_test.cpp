#include "lib/text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace sigmo {
namespace {

#define FFFD "\xEF\xBF\xBD"
constexpr std::size_t valid = std::string::npos;

struct Utf8Case {
  const char* name;
  std::string input;
  std::string lossy;         // the expected replacement result
  std::size_t first_invalid; // byte offset, or `valid`
};

const Utf8Case utf8_cases[] = {
    {"empty", "", "", valid},
    {"ascii", "abc", "abc", valid},
    {"two_three_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", valid},
    {"edges_of_ranges", "\x7F\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
     "\x7F\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", valid},
    {"overlong_two", "a\xC0\x80", "a" FFFD FFFD, 1},
    {"overlong_two_c1", "\xC1\xBF", FFFD FFFD, 0},
    {"overlong_three", "\xE0\x80\xAF", FFFD FFFD FFFD, 0},
    {"overlong_four", "\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD, 0},
    {"surrogate_high", "x\xED\xA0\x80", "x" FFFD FFFD FFFD, 1},
    {"surrogate_low", "\xED\xBF\xBF", FFFD FFFD FFFD, 0},
    {"above_10ffff", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD, 0},
    {"lead_f5", "\xF5\x80\x80\x80", FFFD FFFD FFFD FFFD, 0},
    {"byte_ff", "ab\xFF", "ab" FFFD, 2},
    {"lone_continuations", "\x80\xBF", FFFD FFFD, 0},
    {"truncated_at_end", "ok\xF0\x9F\x98", "ok" FFFD, 2},
    {"truncated_before_ascii", "\xE2\x82z", FFFD "z", 0},
    {"truncated_before_lead", "\xC3\xC3\xA9", FFFD "\xC3\xA9", 0},
    // Validation passes ASCII eight bytes at a time: sequences across and after such words.
    {"across_an_ascii_word",
     "1234567\xE2\x82\xAC"
     "89abcdef",
     "1234567\xE2\x82\xAC"
     "89abcdef",
     valid},
    {"after_ascii_words", "0123456789abcdef\xFFz", "0123456789abcdef" FFFD "z", 16},
    {"truncated_after_ascii_words", "0123456789abcdef\xE2\x82", "0123456789abcdef" FFFD, 16},
    // Each maximal subpart is one U+FFFD: F1 80 80 | E1 80 | C2 | 80 | 80 | BF.
    {"maximal_subparts",
     "a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d", 1},
};

class Utf8Table : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, ValidationDecodingAndConversionAgree) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.input), c.first_invalid == valid);
  EXPECT_EQ(utf8_lossy(c.input), c.lossy);

  const auto strict = utf8_to_utf16(c.input);
  if (c.first_invalid == valid) {
    ASSERT_TRUE(strict.ok());
    EXPECT_EQ(utf16_to_utf8(strict.value()), (Result<std::string, UnpairedSurrogate>(c.input)));
  } else {
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error(), InvalidUtf8{c.first_invalid});
  }
  // The lossy forms are the strict forms of the replaced text.
  EXPECT_EQ(utf8_to_utf16_lossy(c.input), utf8_to_utf16(c.lossy).value());
  EXPECT_EQ(decode_utf8_lossy(c.input), decode_utf8_lossy(c.lossy));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Table, testing::ValuesIn(utf8_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every code point: scalar values encode, decode and cross UTF-16 unchanged; surrogates and
// values above U+10FFFF encode as U+FFFD.
TEST(Utf8, EveryCodePointRoundTrips) {
  for (char32_t cp = 0; cp <= 0x110000; ++cp) {
    std::string encoded;
    append_utf8(encoded, cp);
    const bool scalar = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    const char32_t expected = scalar ? cp : replacement_character;
    const DecodedCodePoint decoded = decode_utf8_code_point(encoded);
    ASSERT_EQ(decoded, (DecodedCodePoint{expected, encoded.size(), true}))
        << std::hex << static_cast<unsigned>(cp);
    const std::size_t expected_length = expected < 0x80      ? 1
                                        : expected < 0x800   ? 2
                                        : expected < 0x10000 ? 3
                                                             : 4;
    ASSERT_EQ(encoded.size(), expected_length) << std::hex << static_cast<unsigned>(cp);
    const auto utf16 = utf8_to_utf16(encoded);
    ASSERT_TRUE(utf16.ok()) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(utf16.value().size(), expected < 0x10000 ? 1u : 2u)
        << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(utf16_to_utf8(utf16.value()).value(), encoded)
        << std::hex << static_cast<unsigned>(cp);
  }
}

struct Utf16Case {
  const char* name;
  std::u16string input;
  std::string lossy;
  std::size_t first_unpaired; // code unit index, or `valid`
};

const Utf16Case utf16_cases[] = {
    {"empty", u"", "", valid},
    {"bmp", u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC", valid},
    {"pair", u"\U0001F600", "\xF0\x9F\x98\x80", valid},
    {"highest_pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF", valid},
    {"high_at_end", {u'a', 0xD800}, "a" FFFD, 1},
    {"low_alone", {0xDC00, u'a'}, FFFD "a", 0},
    {"high_before_ascii", {u'a', 0xD800, u'b'}, "a" FFFD "b", 1},
    {"two_highs_then_low", {0xD800, 0xD800, 0xDC00}, FFFD "\xF0\x90\x80\x80", 0},
    {"reversed_pair", {0xDC00, 0xD800}, FFFD FFFD, 0},
};

class Utf16Table : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Table, StrictAndLossyConversionToUtf8) {
  const Utf16Case& c = GetParam();
  EXPECT_EQ(utf16_to_utf8_lossy(c.input), c.lossy);
  const auto strict = utf16_to_utf8(c.input);
  if (c.first_unpaired == valid)
    EXPECT_EQ(strict, (Result<std::string, UnpairedSurrogate>(c.lossy)));
  else
    EXPECT_EQ(strict.error(), UnpairedSurrogate{c.first_unpaired});
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16Table, testing::ValuesIn(utf16_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextErrors, MessagesNameThePlace) {
  EXPECT_EQ(InvalidUtf8{3}.message(), "invalid UTF-8 at byte 3");
  EXPECT_EQ(UnpairedSurrogate{0}.message(), "unpaired UTF-16 surrogate at index 0");
}

constexpr std::array<char32_t, 25> white_space = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(WhiteSpace, ExactlyTheTwentyFiveCodePoints) {
  std::size_t count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
    count += is_white_space(cp) ? 1 : 0;
  EXPECT_EQ(count, white_space.size());
  for (const char32_t cp : white_space)
    EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  EXPECT_FALSE(is_white_space(0xFEFF));
}

TEST(WhiteSpace, EachCodePointIsTrimmedFromBothEnds) {
  for (const char32_t cp : white_space) {
    std::string space;
    append_utf8(space, cp);
    EXPECT_EQ(trim_white_space(space + space + "a" + space + "b" + space), "a" + space + "b")
        << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(WhiteSpace, TrimTable) {
  const struct {
    std::string input;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\f\v", ""},
      {"\xE3\x80\x80 token\xE2\x80\xA9\r\n", "token"},
      {"\xEF\xBB\xBF token \xEF\xBB\xBF", "\xEF\xBB\xBF token \xEF\xBB\xBF"}, // U+FEFF stays
      {" \xE2\x80\x8B x \xE1\xA0\x8E ", "\xE2\x80\x8B x \xE1\xA0\x8E"},       // U+200B, U+180E stay
      {" \xA0x\xC2", "\xA0x\xC2"},                // broken bytes are not white space
      {"x\xE2\x80\x80\x80", "x\xE2\x80\x80\x80"}, // U+2000 then a stray continuation
      {"x\xF0\x9F\xC2\xA0", "x\xF0\x9F"},         // truncated sequence, then U+00A0
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_white_space(c.input), c.trimmed) << testing::PrintToString(c.input);
}

} // namespace
} // namespace sigmo
