#include "runtime/lib/loop_wake.h"

#include <algorithm>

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
    auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    due_ = due_ ? std::min(*due_, at) : at;
  }
  woken_.notify_one();
}

void LoopWake::clear() {
  std::lock_guard guard(mutex_);
  signalled_ = false;
}

void LoopWake::wait(std::chrono::milliseconds bound) {
  std::unique_lock guard(mutex_);
  const auto now = std::chrono::steady_clock::now();
  auto until = now + bound;
  for (;;) {
    if (signalled_) {
      return;
    }
    if (due_ && *due_ <= std::chrono::steady_clock::now()) {
      due_.reset();
      return;
    }
    auto limit = due_ ? std::min(until, *due_) : until;
    if (woken_.wait_until(guard, limit) == std::cv_status::timeout && limit == until) {
      return;
    }
  }
}

} // namespace runtime
