// The framing of Chromium's DevTools pipe: one 64 MB message (a page's console message or a
// paused request's body) arriving in the pipe reader's 64 KiB reads, beside the floor of one
// memchr pass over the same bytes in the same reads. Median of five alternating runs; the line
// that begins with "ratio |" is what scripts/bench gathers.
#include "content/chromium/pipe_framer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMessageBytes = 64 * 1000 * 1000;
constexpr std::size_t kReadBytes = 64 * 1024;

// One event whose text member is the size of the whole, ended by the pipe's NUL.
const std::string& pipe_bytes() {
  static const std::string bytes = [] {
    std::string head = R"({"method":"Runtime.consoleAPICalled","params":{"args":[{"value":")";
    std::string tail = R"("}]}})";
    std::string text = head + std::string(kMessageBytes - head.size() - tail.size(), 'x') + tail;
    text.push_back('\0');
    return text;
  }();
  return bytes;
}

// Each read in turn, as the reader thread sees them.
template <class Read> void in_reads(const std::string& bytes, Read read) {
  for (std::size_t at = 0; at < bytes.size(); at += kReadBytes) {
    read(std::string_view(bytes).substr(at, kReadBytes));
  }
}

std::size_t frame_all(const std::string& bytes) {
  cef_engine::PipeFramer framer;
  std::size_t framed = 0;
  in_reads(bytes, [&](std::string_view read) {
    framer.feed(read, [&](std::string message) { framed += message.size(); });
  });
  return framed;
}

// The floor: every byte looked at once for the terminator.
std::size_t memchr_pass(const std::string& bytes) {
  std::size_t found = 0;
  in_reads(bytes, [&](std::string_view read) {
    found += std::memchr(read.data(), '\0', read.size()) != nullptr ? 1 : 0;
  });
  return found;
}

void BM_FrameLargeMessage(benchmark::State& state) {
  const std::string& bytes = pipe_bytes();
  for (auto _ : state)
    benchmark::DoNotOptimize(frame_all(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FrameLargeMessage)->Unit(benchmark::kMillisecond);

void BM_MemchrPassFloor(benchmark::State& state) {
  const std::string& bytes = pipe_bytes();
  for (auto _ : state)
    benchmark::DoNotOptimize(memchr_pass(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemchrPassFloor)->Unit(benchmark::kMillisecond);

template <typename Step> double seconds_of(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report_ratio() {
  const std::string& bytes = pipe_bytes();
  std::vector<double> framing, floor;
  for (int run = 0; run < 5; ++run) {
    framing.push_back(seconds_of([&] { benchmark::DoNotOptimize(frame_all(bytes)); }));
    floor.push_back(seconds_of([&] { benchmark::DoNotOptimize(memchr_pass(bytes)); }));
  }
  std::printf("ratio | DevTools pipe framing, one 64 MB message in 64 KiB reads, vs one memchr "
              "pass (time ratio) | %.1f ms | %.1f ms | %.2f | -\n",
              median(framing) * 1e3, median(floor) * 1e3, median(framing) / median(floor));
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_ratio();
  return 0;
}
