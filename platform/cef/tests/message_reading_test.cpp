// One message's text: unpaired surrogate escapes rewritten in place and nowhere else, nesting
// bounded, and the outline read from a text that cannot be read whole.
#include "content/chromium/message_reading.h"
#include "content/chromium/reused_buffer.h"
#include "content/chromium/surrogate_escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace cef_engine {
namespace {

TEST(SurrogateEscapes, OnlyUnpairedEscapesAreRewrittenInPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("a\ud800b")", R"("a\ufffdb")"},
      {R"("\uDBFF")", R"("\ufffd")"},
      {R"("\udc00\ud800")", R"("\ufffd\ufffd")"},
      {R"("\ud83d\ude00\ud83d")", R"("\ud83d\ude00\ufffd")"},
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},
      {R"("\ud800\u00e9")", R"("\ufffd\u00e9")"},
      {R"("\\ud800" "\\\ud800")", R"("\\ud800" "\\\ufffd")"},
      {R"("\"\ud800\/")", R"("\"\ufffd\/")"},
      {R"("\ud80")", R"("\ud80")"}, // no escape of four digits: the parse refuses it
      {R"("\ud800)", R"("\ufffd)"}, // cut short: the parse refuses it still
      {R"(\)", R"(\)"},
  };
  for (const auto& [text, expected] : cases) {
    std::string rewritten;
    EXPECT_EQ(with_unpaired_surrogates_replaced(text, rewritten), expected) << text;
  }
}

TEST(SurrogateEscapes, ATextWithoutUnpairedEscapesIsNotCopied) {
  const std::string text = R"({"a":"\ud83d\ude00\u0041\\ud800"})";
  std::string rewritten;
  EXPECT_EQ(with_unpaired_surrogates_replaced(text, rewritten).data(), text.data());
  EXPECT_TRUE(rewritten.empty());
}

// The reader thread keeps the buffer for rewritten text as long as its pipe: a large message's
// copy goes back once it was read, readable or not; a small one's memory is kept for the next.
TEST(MessageReading, ALargeRewrittenMessageGivesItsMemoryBack) {
  const std::string lone = R"(\ud800)";
  const std::string large = R"({"method":"Runtime.consoleAPICalled","params":{"text":")" + lone +
                            std::string(4 * kKeptBufferBytes, 'x') + R"("}})";
  std::string rewritten;
  auto read = read_message(large, rewritten);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["params"]["text"].get<std::string>().substr(0, 3), "\xEF\xBF\xBD");
  EXPECT_LE(rewritten.capacity(), kKeptBufferBytes);

  const std::string unreadable = large.substr(0, large.size() - 1);
  auto outline = read_message(unreadable, rewritten);
  ASSERT_FALSE(outline);
  EXPECT_EQ(outline.error().outline.method, "Runtime.consoleAPICalled");
  EXPECT_LE(rewritten.capacity(), kKeptBufferBytes);

  const std::string small = R"({"method":"Log.entryAdded","params":{"text":")" + lone + R"("}})";
  ASSERT_TRUE(read_message(small, rewritten));
  EXPECT_GE(rewritten.capacity(), small.size());
}

TEST(MessageReading, WhatIsNotAnObjectOrNestsTooDeeplyIsUnreadable) {
  const std::string deep = "{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}";
  const std::pair<std::string, const char*> cases[] = {
      {"", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {"{\"a\":1} {}", "not a JSON object"},
      {"{\"a\":\"\xFF\"}", "not a JSON object"},
      {deep, "nested deeper than 512 levels"},
      {deep.substr(0, deep.size() - 1), "nested deeper than 512 levels"},
  };
  for (const auto& [text, fault] : cases) {
    std::string rewritten;
    auto read = read_message(text, rewritten);
    ASSERT_FALSE(read) << text.substr(0, 20);
    EXPECT_EQ(read.error().fault.kind, fault) << text.substr(0, 20);
  }
  std::string rewritten;
  auto read =
      read_message("{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}", rewritten);
  EXPECT_TRUE(read);
  // What the text's escapes read as; the memory the caller keeps is left empty for the next.
  auto text = read_message(R"({"a":"\ud800"})", rewritten);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->at("a"), "\uFFFD");
  EXPECT_TRUE(rewritten.empty());
}

// Read leniently, wherever the text fails: members of the message's object, and of its params.
TEST(MessageReading, TheOutlineIsReadWhereverTheTextFails) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::pair<std::string, MessageOutline> cases[] = {
      {"{\"id\":7,\"result\":{\"a\":\"\xFF\"}}", {7, "", "", ""}},
      {"{\"method\":\"Fetch.requestPaused\",\"params\":{\"requestId\":\"r\",\"request\":{"
       "\"requestId\":\"inner\",\"id\":3,\"headers\":{\"a\":\"\xFF\"}}},\"sessionId\":\"s\"}",
       {std::nullopt, "Fetch.requestPaused", "s", "r"}},
      {"{\"method\":\"M\",\"params\":{\"x\":" + deep + ",\"requestId\":\"r\"},\"sessionId\":\"s\"}",
       {std::nullopt, "M", "s", "r"}},
      {R"({"method":"M","params":{"requestId":"r","request":{"url":"http:)",
       {std::nullopt, "M", "", "r"}},
      {R"({"params":{"requestId":"r"},"sessionId":"s\u0041","method":"M","x":})",
       {std::nullopt, "M", "sA", "r"}},
      {R"({"method":"M","params":{"note":"\"requestId\":\"fake\"","y":{"requestId":"deep"}}})",
       {std::nullopt, "M", "", ""}},
      {R"({"a":{"id":3,"method":"M","sessionId":"s"},"params":[{"requestId":"r"}]})", {}},
      {R"([{"id":1,"method":"M"}])", {}},
      {R"({"id":"7","id":18446744073709551615,"method":7,"sessionId":null})", {}},
      {R"({"id":1,"id":2)", {2, "", "", ""}},
  };
  for (const auto& [text, outline] : cases) {
    EXPECT_EQ(outline_of(text), outline) << text.substr(0, 60);
  }
}

} // namespace
} // namespace cef_engine
