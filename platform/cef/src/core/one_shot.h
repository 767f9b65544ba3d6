// The payload of every one-shot callback object: its hooks, whether it was answered, and what
// happens when its last reference goes unanswered. Answers may come from any thread.
#pragma once

#include "core/engine_object.h"
#include "core/ledger.h"

#include <atomic>
#include <functional>
#include <memory>

namespace cef_engine {

// Whether an object answered, and what happens when its last reference goes unanswered.
struct Once {
  std::atomic<bool> answered{false};
  std::function<void()> on_abandoned;

  // True for the first answer; later ones are noted and ignored.
  bool first(const char* method, const char* type) {
    if (answered.exchange(true)) {
      record(Note::CallbackAfterCompletion, method, type, "already answered");
      return false;
    }
    return true;
  }
  void abandon() {
    if (!answered.exchange(true) && on_abandoned) {
      on_abandoned();
    }
  }
};

// A one-shot callback's payload: its hooks and its Once; the last reference going while it is
// unanswered runs the abandon hook.
template <class Hooks> struct OneShot : Payload {
  std::shared_ptr<Once> once = std::make_shared<Once>();
  Hooks hooks;
  OneShot(Hooks h, std::function<void()> on_abandoned) : hooks(std::move(h)) {
    once->on_abandoned = std::move(on_abandoned);
  }
  OneShot(OneShot&&) = default;
  ~OneShot() override {
    if (once) {
      once->abandon();
    }
  }
};

} // namespace cef_engine
