/*
 * Runs queued work items and keeps a mutex-guarded FIFO of them. Producers push under the lock and
 * wake one waiter after unlocking; consumers either pop without waiting or block in wait_pop.
 * close swaps out whatever is left and wakes every waiter, so blocked wait_pop calls return empty.
 */
#include "core/work_queue.h"

namespace cef_engine {

void run_work(Work& work) {
  if (work.task) {
    call_slot(work.task.get(), &cef_task_t::execute, "execute", {});
    // The task is released right after execute, and run_work takes no queue lock, so the release
    // never happens under the queue's mutex.
    work.task.reset();
  } else if (work.engine_work) {
    work.engine_work();
  }
}

bool WorkQueue::push(Work& work) {
  {
    MutexLock lock(mutex_);
    if (closed_) {
      return false;
    }
    items_.push_back(std::move(work));
  }
  arrived_.notify_one();
  return true;
}

std::optional<Work> WorkQueue::pop() {
  MutexLock lock(mutex_);
  if (items_.empty()) {
    return std::nullopt;
  }
  Work work = std::move(items_.front());
  items_.pop_front();
  return work;
}

std::optional<Work> WorkQueue::wait_pop() {
  MutexLock lock(mutex_);
  while (!closed_ && items_.empty()) {
    mutex_.wait(arrived_);
  }
  if (items_.empty()) {
    return std::nullopt;
  }
  Work work = std::move(items_.front());
  items_.pop_front();
  return work;
}

std::size_t WorkQueue::size() const {
  MutexLock lock(mutex_);
  return items_.size();
}

std::deque<Work> WorkQueue::close() {
  std::deque<Work> left;
  {
    MutexLock lock(mutex_);
    closed_ = true;
    left.swap(items_);
  }
  arrived_.notify_all();
  return left;
}

void WorkQueue::open() {
  MutexLock lock(mutex_);
  closed_ = false;
}

} // namespace cef_engine
