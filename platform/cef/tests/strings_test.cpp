/*
 * Checks the engine's string helpers. UTF-8 and UTF-16 conversion must write replacement
 * characters and answer 0 for ill-formed input. Clearing and freeing must handle owned, borrowed,
 * null, copied and already freed buffers. The ordered list and multimap containers must answer 0
 * out of range. Findings a test provokes are allowed first and then counted in the ledger.
 */
#include "fixture.h"

#include <cstring>

namespace cef_test {
namespace {

using StringsTest = EngineTest;

// answer is the expected return of the conversion, and name labels each case through SCOPED_TRACE.
struct Utf8Case {
  const char* name;
  std::string input;
  std::u16string expected;
  int answer;
};

TEST_F(StringsTest, Utf8ToUtf16WritesReplacementForIllFormedInput) {
  // Each of the three bytes of an encoded surrogate gets its own replacement. A truncated sequence
  // of two bytes gets a single one.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc", 1},
      {"empty", "", u"", 1},
      {"two_byte", "\xC3\xA9", u"\u00E9", 1},
      {"astral", "\xF0\x9F\x98\x80", u"\U0001F600", 1},
      {"stray_byte",
       "a\xFF"
       "b",
       u"a\uFFFD"
       "b",
       0},
      {"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", 0},
      {"truncated", "\xE2\x82", u"\uFFFD", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cef_string_t out{};
    EXPECT_EQ(cef_string_utf8_to_utf16(c.input.data(), c.input.size(), &out), c.answer);
    // Output is written even when the answer is 0.
    EXPECT_EQ(std::u16string(out.str, out.length), c.expected);
    // The converted buffer always carries a terminating zero one past its length.
    EXPECT_EQ(out.str[out.length], u'\0');
    cef_string_utf16_clear(&out);
    EXPECT_EQ(out.str, nullptr);
    EXPECT_EQ(out.length, 0u);
  }
}

TEST_F(StringsTest, Utf16ToUtf8AnswersZeroForLoneSurrogates) {
  struct Case {
    std::u16string input;
    std::string expected;
    int answer;
  };
  const Case cases[] = {
      {u"abc", "abc", 1},
      {u"\U0001F600", "\xF0\x9F\x98\x80", 1},
      {u"a\xD800"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       0},
      {u"\xDC00", "\xEF\xBF\xBD", 0},
  };
  for (const auto& c : cases) {
    cef_string_utf8_t out{};
    EXPECT_EQ(cef_string_utf16_to_utf8(c.input.data(), c.input.size(), &out), c.answer);
    EXPECT_EQ(std::string(out.str, out.length), c.expected);
    cef_string_utf8_clear(&out);
  }
}

TEST_F(StringsTest, WritingIntoAStringFreesWhatItHeld) {
  cef_string_t out{};
  cef_string_utf8_to_utf16("first", 5, &out);
  cef_string_utf8_to_utf16("second", 6, &out);
  // The second write freed the first buffer, so only one string is live.
  EXPECT_EQ(cef_sim::ledger().live_strings, 1);
  cef_string_utf16_clear(&out);
}

TEST_F(StringsTest, NullIsIgnoredAndBorrowedStringsAreNotFreed) {
  cef_string_utf16_clear(nullptr);
  cef_string_utf8_clear(nullptr);
  cef_string_userfree_utf16_free(nullptr);
  char16_t buffer[] = u"borrowed";
  // A null dtor marks the buffer as borrowed. Clearing drops the pointer and leaves the buffer
  // intact.
  cef_string_t borrowed{buffer, 8, nullptr};
  cef_string_utf16_clear(&borrowed);
  EXPECT_EQ(borrowed.str, nullptr);
  EXPECT_EQ(buffer[0], u'b');
}

TEST_F(StringsTest, ConversionRejectsNullOutputAndSourceWithLength) {
  cef_sim::allow(cef_sim::Finding::BadArgument);
  cef_string_t out{};
  EXPECT_EQ(cef_string_utf8_to_utf16("x", 1, nullptr), 0);
  EXPECT_EQ(cef_string_utf8_to_utf16(nullptr, 3, &out), 0);
  // A null source with length 0 is an empty string, so it answers 1 and raises no finding.
  EXPECT_EQ(cef_string_utf8_to_utf16(nullptr, 0, &out), 1);
  cef_string_utf16_clear(&out);
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Finding::BadArgument), 2u);
}

TEST_F(StringsTest, FreeingTwiceOrAForeignBufferIsRecordedNotCorrupting) {
  cef_sim::allow(cef_sim::Finding::StringDoubleFree);
  cef_string_userfree_t record = cef_sim::make_userfree(u"text");
  EXPECT_EQ(to_utf8(*record), "text");
  cef_string_userfree_utf16_free(record);
  cef_string_userfree_utf16_free(record); // the record is gone: recorded, not touched

  cef_string_t first{};
  cef_string_utf8_to_utf16("abc", 3, &first);
  cef_string_t copy = first; // same buffer, same dtor
  cef_string_utf16_clear(&first);
  cef_string_utf16_clear(&copy);

  cef_string_t text{};
  cef_string_utf8_to_utf16("abc", 3, &text);
  char16_t foreign[] = u"x";
  text.dtor(foreign); // the engine's dtor on a buffer it never made
  cef_string_utf16_clear(&text);

  cef_string_list_t list = cef_string_list_alloc();
  cef_string_list_free(list);
  cef_string_list_free(list);

  // Four findings are raised: the second userfree free, clearing the copy, the foreign dtor call,
  // and the second list free.
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Finding::StringDoubleFree), 4u);
}

TEST_F(StringsTest, ListKeepsOrderAndAnswersZeroOutOfRange) {
  cef_string_list_t list = cef_sim::make_string_list({u"one", u"two", u"one"});
  ASSERT_EQ(cef_string_list_size(list), 3u);
  std::vector<std::string> read;
  cef_string_t value{};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(cef_string_list_value(list, i, &value), 1);
    read.push_back(to_utf8(value));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"one", "two", "one"}));
  // Index 3 equals the size, so it answers 0.
  EXPECT_EQ(cef_string_list_value(list, 3, &value), 0);
  cef_string_utf16_clear(&value);
  cef_string_list_free(list);
}

TEST_F(StringsTest, MultimapKeepsEntriesInOrderWithDuplicateKeys) {
  cef_string_multimap_t map = cef_sim::make_string_multimap(
      {{u"Accept", u"a"}, {u"Cookie", u"c1"}, {u"accept", u"lower"}, {u"Cookie", u"c2"}});
  EXPECT_EQ(cef_string_multimap_size(map), 4u);
  cef_string_t out{};
  ASSERT_EQ(cef_string_multimap_key(map, 2, &out), 1);
  EXPECT_EQ(to_utf8(out), "accept");
  // Index 4 equals the size, so it answers 0 and leaves out as it was.
  EXPECT_EQ(cef_string_multimap_key(map, 4, &out), 0);

  EngineString cookie("Cookie");
  EngineString accept("Accept");
  EngineString missing("Missing");
  EXPECT_EQ(cef_string_multimap_find_count(map, cookie.get()), 2u);
  EXPECT_EQ(cef_string_multimap_find_count(map, accept.get()), 1u); // keys are exact
  EXPECT_EQ(cef_string_multimap_find_count(map, missing.get()), 0u);
  // Index 1 among the Cookie values is the second Cookie entry, "c2".
  ASSERT_EQ(cef_string_multimap_enumerate(map, cookie.get(), 1, &out), 1);
  EXPECT_EQ(to_utf8(out), "c2");
  EXPECT_EQ(cef_string_multimap_enumerate(map, cookie.get(), 2, &out), 0);
  cef_string_utf16_clear(&out);
  cef_string_multimap_free(map);
}

TEST_F(StringsTest, UnknownHandlesAnswerEmpty) {
  cef_sim::allow(cef_sim::Finding::BadArgument);
  int not_a_list = 0;
  // The address of an int is no handle the engine made. Each size query answers 0 and records
  // BadArgument.
  auto list = reinterpret_cast<cef_string_list_t>(&not_a_list);
  EXPECT_EQ(cef_string_list_size(list), 0u);
  EXPECT_EQ(cef_string_multimap_size(reinterpret_cast<cef_string_multimap_t>(&not_a_list)), 0u);
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Finding::BadArgument), 2u);
}

} // namespace
} // namespace cef_test
