// An owned one-shot callable without arguments or result that may hold move-only values (the
// framework's callables often own such). Destroying it uncalled releases what it holds.
//
// Threads: one owner at a time; it moves between threads whole (inside a `UiMessage`) and runs,
// or is destroyed, on whichever thread holds it then. No lock.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace runtime {

class UniqueTask {
public:
  UniqueTask() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, UniqueTask> && std::is_invocable_v<F&>) UniqueTask(F fn)
      : body_(std::make_unique<Body<F>>(std::move(fn))) {}

  explicit operator bool() const { return body_ != nullptr; }

  // Calls the callable once and frees it; an empty task does nothing.
  void run() {
    if (auto body = std::move(body_)) {
      body->call();
    }
  }

private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F> struct Body final : Base {
    explicit Body(F f) : fn(std::move(f)) {}
    void call() override { fn(); }
    F fn;
  };

  std::unique_ptr<Base> body_;
};

} // namespace runtime
