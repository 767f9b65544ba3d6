/*
 * Wakes a waiting loop at once through signal, or at a deadline set by schedule; wait returns
 * without clearing the flag, so the waiter calls clear before looking for work.
 */
#include "runtime/lib/loop_wake.h"

namespace runtime {

void LoopWake::signal() {
  {
    std::lock_guard guard(mutex_);
    signalled_ = true;
  }
  woken_.notify_one();
}

void LoopWake::schedule(std::int64_t delay_ms) {
  if (delay_ms <= 0) {
    signal();
    return;
  }
  {
    std::lock_guard guard(mutex_);
    due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
  }
  woken_.notify_one();
}

void LoopWake::clear() {
  std::lock_guard guard(mutex_);
  signalled_ = false;
}

void LoopWake::wait() {
  std::unique_lock guard(mutex_);
  for (;;) {
    if (signalled_) {
      return;
    }
    if (!due_) {
      woken_.wait(guard);
      continue;
    }
    // A passed deadline is used up here, so the next wait blocks until a new signal or schedule.
    if (*due_ <= std::chrono::steady_clock::now()) {
      due_.reset();
      return;
    }
    (void)woken_.wait_until(guard, *due_);
  }
}

} // namespace runtime
