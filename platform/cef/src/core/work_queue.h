// A first-in-first-out queue of work for one engine thread: runtime tasks and the engine's own
// work. Any thread pushes; the owning thread pops. Guarded by its own mutex, which is never
// held while work runs or a task is released.
#pragma once

#include "core/mutex.h"
#include "core/runtime_ref.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

namespace cef_engine {

struct Work {
  Held<cef_task_t> task;             // a runtime task, run then released, or
  std::function<void()> engine_work; // the engine's own work
};

// Runs one item on the calling thread: a task's execute, then its release.
void run_work(Work& work);

class WorkQueue {
public:
  // False when the queue is closed; the item is then handed back untouched in `work`.
  bool push(Work& work);
  std::optional<Work> pop();
  // Waits until an item arrives or the queue closes; none when closed and empty.
  std::optional<Work> wait_pop();
  std::size_t size() const;
  // Refuses later pushes and hands back what was queued, unrun.
  std::deque<Work> close();
  void open();

private:
  mutable Mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Work> items_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = true;
};

} // namespace cef_engine
