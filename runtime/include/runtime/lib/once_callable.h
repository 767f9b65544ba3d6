// OnceCallable<Arg>: an owned one-shot callable that takes one value, for framework callables
// that may hold move-only values (a `UniqueTask` with an argument). Destroying it uncalled
// releases what it holds.
//
// Threads: one owner at a time; it moves between threads whole and runs, or is destroyed, on
// whichever thread holds it then. No lock.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace runtime {

template <class Arg> class OnceCallable {
public:
  OnceCallable() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, OnceCallable> && std::is_invocable_v<F&, Arg>)
      OnceCallable(F fn)
      : body_(std::make_unique<Body<F>>(std::move(fn))) {}

  explicit operator bool() const { return body_ != nullptr; }

  // Calls the callable once with the value and frees it; an empty one drops the value.
  void run(Arg value) {
    if (auto body = std::move(body_)) {
      body->call(std::move(value));
    }
  }

private:
  struct Base {
    virtual ~Base() = default;
    virtual void call(Arg value) = 0;
  };
  template <class F> struct Body final : Base {
    explicit Body(F f) : fn(std::move(f)) {}
    void call(Arg value) override { fn(std::move(value)); }
    F fn;
  };

  std::unique_ptr<Base> body_;
};

} // namespace runtime
