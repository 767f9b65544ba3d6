// Initialization-script injection into served HTML, beside the floor of one copy of the same page
// into a new buffer: the injection copies the page once too, with the scripts written in at the
// place its prefix gives, after checking that the page is UTF-8. Median of five alternating runs;
// the line that begins with "ratio |" is what scripts/bench gathers.
#include "runtime/cef_impl/request_handler/script_injection.h"

#include "pages.h"

#include "timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace {

using bench_timing::median;
using bench_timing::seconds_per_step;

using runtime::ScriptWithHash;

// The framework's page script and the bootstrap script are a few kilobytes together.
std::vector<ScriptWithHash> scripts() {
  std::string framework = "window.__WENDRA__ = {};\n";
  while (framework.size() < 4096)
    framework += "window.__WENDRA__.invoke = (cmd, args) => fetch('http://ipc.localhost/' + cmd, "
                 "{ method: 'POST', body: JSON.stringify(args) });\n";
  return {{std::move(framework), false, {}},
          {"window.__ORBEL_SIGMO__ = { apiBase: 'http://127.0.0.1:9860' };", true, {}}};
}

std::span<const std::uint8_t> bytes(const std::string& page) {
  return {reinterpret_cast<const std::uint8_t*>(page.data()), page.size()};
}

void inject(const std::string& page, const std::vector<ScriptWithHash>& list) {
  benchmark::DoNotOptimize(runtime::inject_init_scripts(bytes(page), list, "UTF-8"));
}

void copy_only(const std::string& page) {
  std::vector<std::uint8_t> copy(page.begin(), page.end());
  benchmark::DoNotOptimize(copy.data());
}

void BM_InjectLargePage(benchmark::State& state) {
  const std::string page = bench_pages::large_page();
  const std::vector<ScriptWithHash> list = scripts();
  for (auto _ : state)
    inject(page, list);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_InjectLargePage)->Unit(benchmark::kMillisecond);

void BM_CopyLargePage(benchmark::State& state) {
  const std::string page = bench_pages::large_page();
  for (auto _ : state)
    copy_only(page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CopyLargePage)->Unit(benchmark::kMillisecond);

void BM_InjectSmallPage(benchmark::State& state) {
  const std::string page = bench_pages::small_page();
  const std::vector<ScriptWithHash> list = scripts();
  for (auto _ : state)
    inject(page, list);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_InjectSmallPage);

void report_ratio() {
  const std::string page = bench_pages::large_page();
  const std::vector<ScriptWithHash> list = scripts();
  std::vector<double> injection, floor;
  for (int run = 0; run < 5; ++run) {
    injection.push_back(seconds_per_step(10, [&] { inject(page, list); }));
    floor.push_back(seconds_per_step(10, [&] { copy_only(page); }));
  }
  const double mib = static_cast<double>(page.size()) / (1 << 20);
  std::printf("ratio | HTML injection, 1 MiB page, vs one copy of the page into a new buffer "
              "(time ratio) | %.1f MiB/s | %.1f MiB/s | %.2f | -\n",
              mib / median(injection), mib / median(floor), median(injection) / median(floor));
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_ratio();
  return 0;
}
