/*
 * Implements a reader-writer lock that favours waiting writers but lets a thread that already
 * reads take further read holds, using a per-thread list of holds to tell re-entry from a new
 * reader. A write is released with a poison flag that stays set once raised.
 */
#include "runtime/thread_safe_cell.h"

#include <algorithm>
#include <vector>

namespace runtime::cell_detail {
namespace {

// The cells this thread holds for reading, with how many nested holds each. Only this thread
// touches its own list; holds end before a cell is destroyed, so an address is never stale.
thread_local std::vector<std::pair<const Lock*, std::size_t>> read_holds;

void count_read_hold(const Lock* lock, int delta) {
  auto found = std::find_if(read_holds.begin(), read_holds.end(),
                            [lock](const auto& entry) { return entry.first == lock; });
  if (found == read_holds.end()) {
    read_holds.emplace_back(lock, 1);
  } else if (delta > 0) {
    ++found->second;
  } else if (--found->second == 0) {
    read_holds.erase(found);
  }
}

} // namespace

bool Lock::read_held_by_this_thread() const {
  return std::any_of(read_holds.begin(), read_holds.end(),
                     [this](const auto& entry) { return entry.first == this; });
}

void Lock::lock_shared() {
  std::unique_lock guard(mutex_);
  if (!read_held_by_this_thread()) {
    ++readers_waiting_;
    // A new reader also waits while writers wait, so writers are not starved; a thread already
    // reading skips the wait, as waiting behind a writer that waits for this very thread would
    // never end.
    changed_.wait(guard, [this] { return !writer_ && writers_waiting_ == 0; });
    --readers_waiting_;
  }
  ++readers_;
  count_read_hold(this, +1);
}

bool Lock::try_lock_shared() {
  std::lock_guard guard(mutex_);
  // The same rule as lock_shared, but a refusal returns false instead of waiting.
  if (!read_held_by_this_thread() && (writer_ || writers_waiting_ > 0)) {
    return false;
  }
  ++readers_;
  count_read_hold(this, +1);
  return true;
}

void Lock::unlock_shared() {
  bool last = false;
  {
    std::lock_guard guard(mutex_);
    last = --readers_ == 0;
    count_read_hold(this, -1);
  }
  // Notifies outside the mutex; only the last reader leaving can let a writer in.
  if (last) {
    changed_.notify_all();
  }
}

void Lock::lock() {
  std::unique_lock guard(mutex_);
  // Counted before waiting, which holds new readers off while this writer waits for current
  // readers to leave.
  ++writers_waiting_;
  changed_.wait(guard, [this] { return !writer_ && readers_ == 0; });
  --writers_waiting_;
  writer_ = true;
}

bool Lock::try_lock() {
  std::lock_guard guard(mutex_);
  // Ignores waiting writers: it succeeds ahead of them whenever nobody holds the lock.
  if (writer_ || readers_ > 0) {
    return false;
  }
  writer_ = true;
  return true;
}

void Lock::unlock(bool poison) {
  {
    std::lock_guard guard(mutex_);
    writer_ = false;
    // Poison only accumulates; a later clean unlock never clears it.
    poisoned_ = poisoned_ || poison;
  }
  changed_.notify_all();
}

bool Lock::poisoned() const {
  std::lock_guard guard(mutex_);
  return poisoned_;
}

CellLockState Lock::state() const {
  std::lock_guard guard(mutex_);
  return {readers_, readers_waiting_, writers_waiting_, writer_};
}

} // namespace runtime::cell_detail
