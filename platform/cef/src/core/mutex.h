// A mutex and its scoped lock with clang's thread-safety annotations: fields marked
// GUARDED_BY(m) are checked by -Wthread-safety (clang builds) to be touched only under `m`.
// libstdc++'s std::mutex carries no capability attribute, hence this small type of our own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace cef_engine {

class CAPABILITY("mutex") Mutex {
public:
  void acquire() ACQUIRE() { mutex_.lock(); }
  void release() RELEASE() { mutex_.unlock(); }

  // Sleeps until `condition` is notified (or wakes spuriously), letting go of this mutex
  // meanwhile. The caller holds it before and after and checks what it waits for in a loop, so
  // the check is under the lock where the thread-safety analysis sees it.
  void wait(std::condition_variable& condition) REQUIRES(this) {
    std::unique_lock lock(mutex_, std::adopt_lock);
    condition.wait(lock);
    lock.release();
  }
  // As `wait`, but false once `deadline` has passed.
  bool wait_until(std::condition_variable& condition,
                  std::chrono::steady_clock::time_point deadline) REQUIRES(this) {
    std::unique_lock lock(mutex_, std::adopt_lock);
    bool notified = condition.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return notified;
  }

private:
  std::mutex mutex_;
};

// Holds `mutex` for its scope; never held across a call out of the engine.
class SCOPED_CAPABILITY MutexLock {
public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.acquire(); }
  ~MutexLock() RELEASE() { mutex_.release(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

private:
  Mutex& mutex_;
};

} // namespace cef_engine
