// Threads with a chosen stack size, a name and a typed result.
//
// The body runs as a Worker (lib/fatal.h): a fatal error in it unwinds the thread's stack and
// ends that thread only; join() then answers no value, the report being on standard error already.
// Any other exception that escapes a body ends the process, as for any C++ thread.
#pragma once

#include "lib/result.h"

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace sigmo {

namespace thread_detail {

// What a new thread runs; owned by that thread once it started. A class rather than
// std::function so that bodies that own move-only values can be run.
class Entry {
public:
  virtual ~Entry() = default;
  virtual void run() = 0;
};

template <class F> class EntryOf final : public Entry {
public:
  explicit EntryOf(F function) : function_(std::move(function)) {}
  void run() override { function_(); }

private:
  F function_;
};

// Starts a joinable thread that names itself, takes the Worker role and runs the entry, catching
// the unwinding of a fatal error. A stack_size of 0 keeps the system's default. The error is the
// system's reason (strerror).
Result<pthread_t, std::string> start(std::string name, std::size_t stack_size,
                                     std::unique_ptr<Entry> entry);
void join(pthread_t thread);
void detach(pthread_t thread);

} // namespace thread_detail

// What a thread body of type T answers through join(); a body that returns nothing answers Unit.
template <class T> using ThreadValue = std::conditional_t<std::is_void_v<T>, Unit, T>;

// The owner of a started thread. Lives with whoever started the thread; move-only. Dropping a
// handle that was not joined detaches the thread, which then runs to its end on its own.
template <class T> class JoinHandle {
public:
  using Slot = std::optional<ThreadValue<T>>;

  JoinHandle(pthread_t thread, std::shared_ptr<Slot> slot)
      : thread_(thread), slot_(std::move(slot)) {}
  JoinHandle(JoinHandle&& other) noexcept : thread_(other.thread_), slot_(std::move(other.slot_)) {}
  JoinHandle& operator=(JoinHandle&& other) noexcept {
    if (this != &other) {
      release();
      thread_ = other.thread_;
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;
  ~JoinHandle() { release(); }

  // Waits, without a time limit, for the thread to end. Answers the body's value, or none when
  // the thread ended with a fatal error. A handle is joined once.
  Slot join() {
    if (!slot_)
      fatal("join() on a thread handle that was already joined or moved from");
    thread_detail::join(thread_);
    // The slot was written by the thread before it ended; pthread_join orders that write first.
    Slot value = std::move(*slot_);
    slot_.reset();
    return value;
  }

private:
  void release() {
    if (slot_)
      thread_detail::detach(thread_);
    slot_.reset();
  }

  pthread_t thread_;
  // Shared with the thread, which fills it when its body returns. Empty in a joined handle.
  std::shared_ptr<Slot> slot_;
};

// Starts a thread named `name` with a stack of `stack_size` bytes (0: the system's default) that
// runs `body` as a Worker. The error is the system's reason why the thread could not start.
template <class F>
Result<JoinHandle<std::invoke_result_t<F&>>, std::string>
spawn_thread(std::string name, std::size_t stack_size, F body) {
  using T = std::invoke_result_t<F&>;
  auto slot = std::make_shared<typename JoinHandle<T>::Slot>();
  auto entry = [slot, body = std::move(body)]() mutable {
    if constexpr (std::is_void_v<T>) {
      body();
      slot->emplace();
    } else {
      slot->emplace(body());
    }
  };
  auto thread = SIGMO_TRY(thread_detail::start(
      std::move(name), stack_size,
      std::make_unique<thread_detail::EntryOf<decltype(entry)>>(std::move(entry))));
  return JoinHandle<T>(thread, std::move(slot));
}

} // namespace sigmo
