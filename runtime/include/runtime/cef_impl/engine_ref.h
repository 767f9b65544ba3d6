// One owned reference to an engine object, and calls into engine method slots.
//
// Every engine reference the runtime keeps lives in an `EngineRef`: copying adds one through the
// object's `add_ref` slot, destruction releases one through `release`, and an empty slot is
// skipped. Runtime code never calls add_ref or release by hand outside this file and the
// handler-object block.
//
// Threads: an `EngineRef` value has one owner at a time; the engine's counts are thread-safe, so
// copies may live on different threads.
#pragma once

#include "cef_api/cef_api.h"

#include <type_traits>
#include <utility>

namespace runtime {

template <class T> cef_base_ref_counted_t* engine_base(T* object) {
  return reinterpret_cast<cef_base_ref_counted_t*>(object);
}

// Adds one reference to a non-null object through its own slot.
template <class T> void engine_add_ref(T* object) {
  if (object != nullptr) {
    cef_base_ref_counted_t* base = engine_base(object);
    if (base->add_ref != nullptr) {
      base->add_ref(base);
    }
  }
}

// Releases one reference of a non-null object through its own slot.
template <class T> void engine_release(T* object) {
  if (object != nullptr) {
    cef_base_ref_counted_t* base = engine_base(object);
    if (base->release != nullptr) {
      base->release(base);
    }
  }
}

template <class T> class EngineRef {
public:
  EngineRef() = default;

  // Takes over the one reference that came with `object` (an engine result or an argument).
  static EngineRef adopt(T* object) { return EngineRef(object); }
  // Takes a reference of its own on an object someone else keeps.
  static EngineRef share(T* object) {
    engine_add_ref(object);
    return EngineRef(object);
  }

  EngineRef(const EngineRef& other) : object_(other.object_) { engine_add_ref(object_); }
  EngineRef(EngineRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  EngineRef& operator=(EngineRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~EngineRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases the reference now.
  void reset() { engine_release(std::exchange(object_, nullptr)); }

  // A new reference for the engine, for handing the object to an engine function that takes
  // one over; this holder keeps its own.
  T* reference_for_engine() const {
    engine_add_ref(object_);
    return object_;
  }

  // Gives this holder's reference away (to the engine, which takes it over).
  T* hand_over() { return std::exchange(object_, nullptr); }

private:
  explicit EngineRef(T* object) : object_(object) {}

  T* object_ = nullptr;
};

// Calls an engine method through the slot the object's table holds at call time. An empty slot
// is an absent method: no call, and the empty answer (0, null, false).
template <class T, class F, class... Args> auto call_method(T* object, F T::*slot, Args&&... args) {
  using R = std::invoke_result_t<F, T*, Args...>;
  F fn = object == nullptr ? nullptr : object->*slot;
  if constexpr (std::is_void_v<R>) {
    if (fn != nullptr) {
      fn(object, std::forward<Args>(args)...);
    }
  } else {
    return fn != nullptr ? fn(object, std::forward<Args>(args)...) : R{};
  }
}

} // namespace runtime
