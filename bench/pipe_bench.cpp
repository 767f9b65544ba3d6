// The framing of Chromium's DevTools pipe, in the pipe reader's 64 KiB reads: 64 MB of messages
// of the size whose memory the framer keeps from one to the next, beside the floor of one memchr
// pass over the same bytes in the same reads; and one 64 MB message (a page's console message or
// a paused request's body), whose buffer grows into fresh memory and gives it back after, beside
// one copy of the bytes into fresh memory. Medians of five alternating runs; the lines that begin
// with "ratio |" are what scripts/bench gathers.
#include "content/chromium/pipe_framer.h"
#include "content/chromium/reused_buffer.h"

#include "timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bench_timing::median;
using bench_timing::seconds_of;

constexpr std::size_t kMegabyte = 1000 * 1000;
constexpr std::size_t kReadBytes = 64 * 1024;

// One event whose text member is the size of the whole, ended by the pipe's NUL.
std::string make_pipe_bytes(std::size_t size) {
  std::string head = R"({"method":"Runtime.consoleAPICalled","params":{"args":[{"value":")";
  std::string tail = R"("}]}})";
  std::string text = head + std::string(size - head.size() - tail.size(), 'x') + tail;
  text.push_back('\0');
  return text;
}

// The 64 MB message.
const std::string& pipe_bytes() {
  static const std::string bytes = make_pipe_bytes(64 * kMegabyte);
  return bytes;
}

// 64 MB of messages each the size of the memory the framer keeps.
const std::string& kept_size_bytes() {
  static const std::string bytes = [] {
    const std::string one = make_pipe_bytes(cef_engine::kKeptBufferBytes);
    std::string all;
    while (all.size() < 64 * kMegabyte) {
      all += one;
    }
    return all;
  }();
  return bytes;
}

// Each read in turn, as the reader thread sees them.
template <class Read> void in_reads(const std::string& bytes, Read read) {
  for (std::size_t at = 0; at < bytes.size(); at += kReadBytes) {
    read(std::string_view(bytes).substr(at, kReadBytes));
  }
}

std::size_t frame_all(cef_engine::PipeFramer& framer, const std::string& bytes) {
  std::size_t framed = 0;
  in_reads(bytes, [&](std::string_view read) {
    framer.feed(read, [&](std::string_view message) { framed += message.size(); });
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

// The reader thread's framer lives as long as its pipe, and keeps its buffer's memory for the next
// message up to the size of these: here after the first framing, as after its first message.
void BM_FrameKeptSizeMessages(benchmark::State& state) {
  const std::string& bytes = kept_size_bytes();
  cef_engine::PipeFramer framer;
  benchmark::DoNotOptimize(frame_all(framer, bytes));
  for (auto _ : state)
    benchmark::DoNotOptimize(frame_all(framer, bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FrameKeptSizeMessages)->Unit(benchmark::kMillisecond);

// A larger message grows the buffer anew and gives its memory back once handed on. The allocator
// may hand a few megabytes the same memory again; 64 MB it maps fresh each time, whose first touch
// costs more than the search (page faults). Messages of 4, 16 and 64 MB.
void BM_FrameLargeMessage(benchmark::State& state) {
  const std::string bytes = make_pipe_bytes(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  cef_engine::PipeFramer framer;
  benchmark::DoNotOptimize(frame_all(framer, bytes));
  for (auto _ : state)
    benchmark::DoNotOptimize(frame_all(framer, bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FrameLargeMessage)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_MemchrPassFloor(benchmark::State& state) {
  const std::string& bytes = kept_size_bytes();
  for (auto _ : state)
    benchmark::DoNotOptimize(memchr_pass(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemchrPassFloor)->Unit(benchmark::kMillisecond);

// The large message's floor: one copy of its bytes into fresh memory.
void BM_CopyIntoFreshMemoryFloor(benchmark::State& state) {
  const std::string& bytes = pipe_bytes();
  for (auto _ : state) {
    std::string copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyIntoFreshMemoryFloor)->Unit(benchmark::kMillisecond);

void report_ratio() {
  const std::string& kept_size = kept_size_bytes();
  const std::string& large = pipe_bytes();
  cef_engine::PipeFramer framer; // lives across the runs, as the reader thread's does
  benchmark::DoNotOptimize(frame_all(framer, kept_size));
  std::vector<double> framing, search, large_framing, copy;
  for (int run = 0; run < 5; ++run) {
    framing.push_back(seconds_of([&] { benchmark::DoNotOptimize(frame_all(framer, kept_size)); }));
    search.push_back(seconds_of([&] { benchmark::DoNotOptimize(memchr_pass(kept_size)); }));
    large_framing.push_back(
        seconds_of([&] { benchmark::DoNotOptimize(frame_all(framer, large)); }));
    copy.push_back(seconds_of([&] {
      std::string fresh(large);
      benchmark::DoNotOptimize(fresh.data());
    }));
  }
  std::printf(
      "ratio | DevTools pipe framing, 64 MB of 1 MiB messages in 64 KiB reads, vs one memchr "
      "pass (time ratio) | %.1f ms | %.1f ms | %.2f | -\n",
      median(framing) * 1e3, median(search) * 1e3, median(framing) / median(search));
  std::printf("ratio | DevTools pipe framing, one 64 MB message, its memory given back after, vs "
              "one copy into fresh memory (time ratio) | %.1f ms | %.1f ms | %.2f | -\n",
              median(large_framing) * 1e3, median(copy) * 1e3,
              median(large_framing) / median(copy));
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_ratio();
  return 0;
}
