#include "lib/thread.h"

#include "lib/fatal.h"

#include <cstring>

namespace sigmo::thread_detail {
namespace {

// Handed from the starting thread to the new one, which owns and frees it.
struct StartRecord {
  std::string name;
  std::unique_ptr<Entry> entry;
};

void* run_thread(void* argument) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(argument));
  set_thread_role(ThreadRole::Worker);
  mark_fatal_exit_caught();
  set_current_thread_name(record->name);
  try {
    record->entry->run();
  } catch (const FatalThreadExit&) {
    // The report is written and the stack unwound; the thread ends here, its slot left empty.
  }
  return nullptr;
}

// Owns a pthread attribute object for one start.
class ThreadAttributes {
public:
  ThreadAttributes() : status_(pthread_attr_init(&attributes_)) {}
  ~ThreadAttributes() {
    if (status_ == 0)
      pthread_attr_destroy(&attributes_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  int status() const { return status_; }
  pthread_attr_t* get() { return &attributes_; }

private:
  pthread_attr_t attributes_;
  int status_;
};

// The GNU strerror_r, which is safe on any thread and may answer a static text.
std::string reason(int error_number) {
  char buffer[256];
  return strerror_r(error_number, buffer, sizeof buffer);
}

} // namespace

Result<pthread_t, std::string> start(std::string name, std::size_t stack_size,
                                     std::unique_ptr<Entry> entry) {
  ThreadAttributes attributes;
  if (attributes.status() != 0)
    return Err{reason(attributes.status())};
  if (stack_size != 0) {
    if (int status = pthread_attr_setstacksize(attributes.get(), stack_size); status != 0)
      return Err{reason(status)};
  }
  auto record = std::make_unique<StartRecord>(StartRecord{std::move(name), std::move(entry)});
  pthread_t thread;
  if (int status = pthread_create(&thread, attributes.get(), run_thread, record.get()); status != 0)
    return Err{reason(status)};
  static_cast<void>(record.release()); // the new thread owns it now
  return thread;
}

void join(pthread_t thread) {
  if (int status = pthread_join(thread, nullptr); status != 0)
    fatal("cannot join a thread: " + reason(status));
}

void detach(pthread_t thread) {
  if (int status = pthread_detach(thread); status != 0)
    fatal("cannot detach a thread: " + reason(status));
}

} // namespace sigmo::thread_detail
