// Reading one DevTools message of about 64 MB (a paused request whose body the page posted, as
// text and as Base64) into JSON, beside nlohmann's parse alone of the same text: the backend's
// reading adds the pass over unpaired surrogate escapes and the bound on nesting. Two bodies:
// text (no unpaired escape: the pass only looks), and random bytes with every byte above 0x7F
// written as a lone surrogate escape, the pass's worst case (it copies the text and rewrites
// each; the floor parses the text already rewritten, which nlohmann alone could not read).
// Medians of five alternating runs; the lines that begin with "ratio |" are what scripts/bench
// gathers.
#include "content/chromium/message_reading.h"
#include "content/chromium/surrogate_escapes.h"

#include "lib/base64.h"

#include "timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench_timing::seconds_of;
using bench_timing::median;

using cef_engine::Json;

constexpr std::size_t kMegabyte = 1000 * 1000;

// The body as postData: ASCII as it is (escaped where JSON asks), every other byte as a lone
// surrogate escape.
std::string post_data_text(const std::string& body) {
  std::string text;
  char escape[8];
  for (unsigned char byte : body) {
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04x",
                    byte < 0x20 ? static_cast<unsigned>(byte) : 0xDC00u + byte);
      text += escape;
    }
  }
  return text;
}

// A paused request whose body is `size` bytes, `byte_at(i)` for each i.
template <class Byte> std::string paused_message(std::size_t size, Byte byte_at) {
  std::string body;
  for (std::size_t i = 0; i < size; ++i) {
    body.push_back(static_cast<char>(byte_at(i)));
  }
  std::string text = post_data_text(body);
  std::string bytes =
      sigmo::base64_encode({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  std::string message = R"({"method":"Fetch.requestPaused","params":{"requestId":"r","request":)"
                        R"({"url":"http://wendra.localhost/post","method":"POST","postData":")" +
                        text + R"(","hasPostData":true,"postDataEntries":[{"bytes":")" + bytes +
                        R"("}]}},"sessionId":"s"})";
  return message;
}

// Bodies sized for messages of about 64 MB: text takes 2.3 bytes of message a byte, these
// random bytes about 5.4.
const std::string& text_message() {
  static const std::string message =
      paused_message(27 * kMegabyte, [](std::size_t i) { return 'a' + static_cast<int>(i % 26); });
  return message;
}

const std::string& random_message() {
  static const std::string message =
      paused_message(12 * kMegabyte, [state = std::uint32_t{2463534242}](std::size_t) mutable {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state & 0xFF);
      });
  return message;
}

// The random message as the floor parses it: its escapes already rewritten.
const std::string& random_message_rewritten() {
  static const std::string message = [] {
    std::string rewritten;
    return std::string(cef_engine::with_unpaired_surrogates_replaced(random_message(), rewritten));
  }();
  return message;
}

// Read as the reader thread reads: one buffer for rewritten text, kept from message to message,
// whose memory a message this large grows anew and gives back (reused_buffer.h).
bool read(const std::string& text) {
  static std::string kept;
  return static_cast<bool>(cef_engine::read_message(text, kept));
}

bool parse_alone(const std::string& text) {
  return Json::parse(text, nullptr, false).is_object();
}

void BM_ReadTextMessage(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(read(text_message()));
}
BENCHMARK(BM_ReadTextMessage)->Unit(benchmark::kMillisecond);

void BM_ParseTextMessageFloor(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(parse_alone(text_message()));
}
BENCHMARK(BM_ParseTextMessageFloor)->Unit(benchmark::kMillisecond);

void BM_ReadRandomMessage(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(read(random_message()));
}
BENCHMARK(BM_ReadRandomMessage)->Unit(benchmark::kMillisecond);

void BM_ParseRandomMessageFloor(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(parse_alone(random_message_rewritten()));
}
BENCHMARK(BM_ParseRandomMessageFloor)->Unit(benchmark::kMillisecond);

void report_ratio(const char* what, const std::string& message, const std::string& floor_text) {
  std::vector<double> reading, floor;
  for (int run = 0; run < 5; ++run) {
    reading.push_back(seconds_of([&] { benchmark::DoNotOptimize(read(message)); }));
    floor.push_back(seconds_of([&] { benchmark::DoNotOptimize(parse_alone(floor_text)); }));
  }
  std::printf("ratio | DevTools message reading, one %.0f MB paused request with a %s body, vs "
              "nlohmann's parse alone (time ratio) | %.1f ms | %.1f ms | %.2f | -\n",
              static_cast<double>(message.size()) / 1e6, what, median(reading) * 1e3,
              median(floor) * 1e3, median(reading) / median(floor));
}

} // namespace

int main(int argc, char** argv) {
  // Made before any timing.
  benchmark::DoNotOptimize(text_message().size() + random_message_rewritten().size());
  benchmark::DoNotOptimize(read(random_message()));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_ratio("text", text_message(), text_message());
  report_ratio("random bytes'", random_message(), random_message_rewritten());
  return 0;
}
