// The pipe's framing: whatever the reads Chromium's bytes arrive in, the same messages come out.
#include "content/chromium/pipe_framer.h"
#include "content/chromium/reused_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace cef_engine {
namespace {

using namespace std::string_literals;

// The messages framed from `reads`, fed one by one.
std::vector<std::string> framed(const std::vector<std::string>& reads,
                                std::size_t* left = nullptr) {
  PipeFramer framer;
  std::vector<std::string> out;
  for (const std::string& read : reads) {
    framer.feed(read, [&](std::string_view message) { out.emplace_back(message); });
  }
  // pending() counts the bytes of a message whose terminator has not arrived yet, so 0 means every
  // byte fed became a message.
  if (left != nullptr) {
    *left = framer.pending();
  }
  return out;
}

TEST(PipeFramer, MessagesComeOutWhateverTheReads) {
  const std::vector<std::string> two = {R"({"id":1})", R"({"method":"Page.loadEventFired"})"};
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> messages;
  };
  // Messages end with a NUL byte. The "\0"s literals are needed because a plain "\0" turned into
  // std::string stops at the NUL and adds nothing.
  const Case cases[] = {
      {"one read each, the terminator last in it", {two[0] + '\0', two[1] + '\0'}, two},
      {"several in one read", {two[0] + '\0' + two[1] + '\0'}, two},
      {"split across reads",
       {R"({"i)", R"(d":1})" + "\0"s + R"({"method":"Pa)", R"(ge.loadEventFired"})" + "\0"s},
       two},
      {"terminator alone in a read", {two[0], "\0"s, two[1], "\0"s}, two},
      {"terminator first in a read", {two[0], "\0"s + two[1], "\0"s}, two},
      {"byte by byte", {}, two},
      {"an empty message", {"\0\0"s}, {"", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> reads = c.reads;
    // An empty reads list stands for the byte-by-byte case: the joined stream is split into
    // one-character reads.
    if (reads.empty()) {
      for (char byte : two[0] + '\0' + two[1] + '\0') {
        reads.emplace_back(1, byte);
      }
    }
    // left starts at 1, so the check of 0 shows that framed() really wrote pending().
    std::size_t left = 1;
    EXPECT_EQ(framed(reads, &left), c.messages) << c.name;
    EXPECT_EQ(left, 0u) << c.name;
  }
}

TEST(PipeFramer, AnUnendedMessageWaitsForItsTerminator) {
  PipeFramer framer;
  std::vector<std::string> out;
  auto keep = [&](std::string_view message) { out.emplace_back(message); };
  framer.feed(R"({"id":1})"s + '\0' + R"({"id")", keep);
  EXPECT_EQ(out, std::vector<std::string>{R"({"id":1})"});
  // The five pending bytes are {"id", the unterminated start of the second message.
  EXPECT_EQ(framer.pending(), 5u);
  std::string large(200000, 'x'); // many reads of 64 KiB in Chromium's pipe
  framer.feed(large, keep);
  EXPECT_EQ(out.size(), 1u);
  // The NUL here ends the message, which is the five buffered bytes plus the 200000 x's plus :2}.
  framer.feed(":2}\0"s, keep);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], R"({"id")" + large + ":2}");
  EXPECT_EQ(framer.pending(), 0u);
}

// The framer lives as long as its pipe: a large message's memory goes back once it was handed on,
// also when its receiver threw; a small one's is kept for the next.
TEST(PipeFramer, ALargeMessageGivesItsMemoryBack) {
  // Four times the kept size plus a terminator, fed below in 64 KiB slices, so the message is
  // buffered across many feeds.
  const std::string large = std::string(4 * kKeptBufferBytes, 'x') + '\0';
  for (bool receiver_throws : {false, true}) {
    SCOPED_TRACE(receiver_throws ? "the receiver threw" : "the receiver returned");
    PipeFramer framer;
    std::size_t received = 0;
    auto receive = [&](std::string_view message) {
      received = message.size();
      if (receiver_throws) {
        throw std::runtime_error("dropped");
      }
    };
    // When the receiver throws, the exception leaves feed() and is caught here. The framer must
    // still have reset itself, as pending and kept_bytes then show.
    for (std::size_t at = 0; at < large.size(); at += 64 * 1024) {
      try {
        framer.feed(std::string_view(large).substr(at, 64 * 1024), receive);
      } catch (const std::runtime_error&) {
      }
    }
    // The received size excludes the terminator, hence size() - 1.
    EXPECT_EQ(received, large.size() - 1);
    EXPECT_EQ(framer.pending(), 0u);
    EXPECT_LE(framer.kept_bytes(), kKeptBufferBytes);
  }
  PipeFramer framer;
  // 1000 bytes plus one more before the NUL makes a 1001-byte message, small enough for its buffer
  // to be kept.
  framer.feed(std::string(1000, 'x'), [](std::string_view) {});
  framer.feed("x\0"s, [](std::string_view) {});
  EXPECT_GE(framer.kept_bytes(), 1001u);
}

} // namespace
} // namespace cef_engine
