// A mutex and its scoped lock with clang's thread-safety annotations: fields marked
// GUARDED_BY(m) are checked by -Wthread-safety (clang builds) to be touched only under `m`.
// libstdc++'s std::mutex carries no capability attribute, hence this small type of our own.
#pragma once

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
