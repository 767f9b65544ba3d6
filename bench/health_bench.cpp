// The start-up probe's reading of a /health body at the probe's 10 MiB limit, the most a
// listener on the engine's port can make it read: the bounded reader beside a bare pass over the
// same bytes (its floor) and beside a full JSON tree parse (what the reader replaces).
#include "health_answer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace {

constexpr std::size_t limit = 10 * 1024 * 1024;

// 0: one long string member; 1: millions of small numbers; 2: arrays nested as deep as the
// bytes allow; 3: white space only.
std::string hostile_body(int kind) {
  switch (kind) {
  case 0: {
    const std::string head = R"({"product":"orbel-sigmo","desktop_protocol":1,"pad":")";
    return head + std::string(limit - head.size() - 2, 'x') + "\"}";
  }
  case 1: {
    std::string body = "[";
    body.reserve(limit);
    while (body.size() < limit - 2)
      body += "1,";
    return body + "1]";
  }
  case 2:
    return std::string(limit / 2, '[') + std::string(limit / 2, ']');
  default:
    return std::string(limit, ' ');
  }
}

void set_bytes(benchmark::State& state, const std::string& body) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_HealthRead(benchmark::State& state) {
  const std::string body = hostile_body(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(orbel_sigmo::read_health_identity(body));
  set_bytes(state, body);
}
BENCHMARK(BM_HealthRead)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The floor: one look at every byte.
void BM_HealthByteScanFloor(benchmark::State& state) {
  const std::string body = hostile_body(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(std::count(body.begin(), body.end(), '"'));
  set_bytes(state, body);
}
BENCHMARK(BM_HealthByteScanFloor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The whole tree in memory, as the probe built it before; the nested body is left out, as it
// takes seconds and hundreds of MiB.
void BM_HealthJsonTree(benchmark::State& state) {
  const std::string body = hostile_body(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(nlohmann::json::parse(body, nullptr, false));
  set_bytes(state, body);
}
BENCHMARK(BM_HealthJsonTree)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
