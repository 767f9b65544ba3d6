// Timing for the ratio lines the benchmarks print beside Google Benchmark's own figures: a step
// timed on the steady clock, and the median of several runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench_timing {

// Seconds that `steps` runs of `step` take, divided by `steps`.
template <typename Step> double seconds_per_step(int steps, Step step) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i)
    step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / steps;
}

template <typename Step> double seconds_of(Step step) { return seconds_per_step(1, step); }

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace bench_timing
