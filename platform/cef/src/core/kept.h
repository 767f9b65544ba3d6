// How the engine holds its own references on engine objects (Kept) and hands references to
// runtime slots (Given, give) and answers (give_answer).
#pragma once

#include "core/engine_object.h"

#include <utility>

namespace cef_engine {

// One internal reference on an engine object, dropped when this value goes.
template <class T> class Kept {
public:
  Kept() = default;
  // Takes over an internal reference the caller already counted.
  static Kept adopt(T* object) {
    Kept kept;
    kept.object_ = object;
    return kept;
  }
  // Counts a new internal reference; empty when `object` is no live engine object.
  static Kept add(T* object) {
    Kept kept;
    if (object != nullptr && add_internal(object)) {
      kept.object_ = object;
    }
    return kept;
  }
  Kept(const Kept& other) : Kept(add(other.object_)) {}
  Kept& operator=(const Kept& other) {
    if (this != &other) {
      *this = add(other.object_);
    }
    return *this;
  }
  Kept(Kept&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Kept& operator=(Kept&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Kept() { reset(); }
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) {
      drop_internal(object);
    }
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

private:
  T* object_ = nullptr;
};

// An engine object passed into a runtime slot carries one reference for the slot. The
// reference is counted when the argument is made and handed over when call_slot converts it
// for the call; a slot that is empty never converts it, and the reference is taken back.
template <class T> class Given {
public:
  explicit Given(T* object) : object_(object) {
    if (object_ != nullptr) {
      add_external(object_);
    }
  }
  Given(const Given&) = delete;
  Given& operator=(const Given&) = delete;
  ~Given() {
    if (object_ != nullptr && !passed_) {
      auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object_);
      base->release(base);
    }
  }
  operator T*() const {
    passed_ = true;
    return object_;
  }

private:
  T* object_;
  mutable bool passed_ = false;
};

// A reference for a slot argument (see Given), or a new runtime reference for an answer.
template <class T> Given<T> give(T* object) {
  return Given<T>(object);
}
template <class T> T* give_answer(T* object) {
  if (object != nullptr) {
    add_external(object);
  }
  return object;
}

// An engine object the runtime passed in as an argument, its reference taken over; empty
// when there is none or it is no live engine object.
template <class T> Kept<T> take_engine_argument(T* object, const char* fn) {
  if (object != nullptr && take_over_argument(object, fn)) {
    return Kept<T>::adopt(object);
  }
  return {};
}

} // namespace cef_engine
