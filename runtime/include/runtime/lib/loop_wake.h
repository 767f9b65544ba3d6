// What wakes the idle run loop: an application event queued for it, or the engine asking for
// its loop work to be scheduled. The loop clears it at the start of each pass and, after a pass
// that found nothing to do, waits on it with a short upper bound, so it neither spins a core
// nor misses work that arrived during the pass.
//
// Threads: signalled from any thread (event senders, the engine's posting threads); waited on
// by the UI thread only. One mutex guards the flag and the due time; it is held only inside
// these functions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace runtime {

class LoopWake {
public:
  // Work is waiting now.
  void signal();
  // The engine's request: loop work in `delay_ms` milliseconds, at once when 0 or less.
  void schedule(std::int64_t delay_ms);
  // Start of a pass: what was signalled so far is handled by this pass.
  void clear();
  // Returns when signalled, when scheduled work is due, or after `bound`.
  void wait(std::chrono::milliseconds bound);

private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool signalled_ = false;
  std::optional<std::chrono::steady_clock::time_point> due_;
};

} // namespace runtime
