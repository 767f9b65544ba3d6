// What wakes the idle run loop: an application event queued for it, or the engine asking for
// its loop work to be scheduled. The loop clears it at the start of each pass and, after a pass
// that found nothing to do, waits on it: until the engine's requested time when the engine asked
// for work later, otherwise until something signals. An idle application thus neither spins a
// core nor wakes on a timer of its own, and work that arrived during a pass is not missed.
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
  // The engine's request: loop work in `delay_ms` milliseconds, at once when 0 or less. A later
  // request replaces a delayed one still pending, as the engine expects of its pump.
  void schedule(std::int64_t delay_ms);
  // Start of a pass: what was signalled so far is handled by this pass.
  void clear();
  // Returns when signalled or when the engine's requested work is due; with neither, waits on.
  void wait();

private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool signalled_ = false;
  std::optional<std::chrono::steady_clock::time_point> due_;
};

} // namespace runtime
