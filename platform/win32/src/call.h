// How every Windows function of the layer runs: injected answers first, then the model's own
// work, then one entry in the call log. Nothing escapes as an exception: a failed allocation
// becomes the function's failure value.
#pragma once

#include "model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace win32_sim::detail {

// The calling thread's last error, without a log entry.
DWORD last_error();
void set_last_error(DWORD code);

struct TakenInjection {
  enum class Kind { None, Fail, Answer };
  Kind kind = Kind::None;
  std::intptr_t value = 0;
};

// Consumes one injected answer for `api`, if any is pending.
TakenInjection take_injection(Api api);

// A call's arguments as integers; fixed size, so gathering them cannot fail.
struct CallArgs {
  std::array<std::intptr_t, 7> values{};
  std::size_t count = 0;
};

// Appends to the call log; reads the calling thread's last error and id. Never throws: an
// entry that cannot be allocated is left out.
void record_call(Api api, HWND window, const CallArgs& args, std::intptr_t result);

// Functions answering an HRESULT get an injected failure as their answer, not as last error.
bool answers_hresult(Api api);

template <class T> std::intptr_t raw(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<std::intptr_t>(value);
  } else {
    return static_cast<std::intptr_t>(value);
  }
}

template <class T> T from_raw(std::intptr_t value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(value);
  } else {
    return static_cast<T>(value);
  }
}

template <class... Args> CallArgs args_of(Args... args) {
  static_assert(sizeof...(Args) <= 7);
  return {{raw(args)...}, sizeof...(Args)};
}

// The failure answer of `api` for an injected or out-of-memory failure: HRESULT functions
// answer the code itself, the others their zero value with the code as last error.
template <class R> R failure_answer(Api api, std::uint32_t code) {
  if constexpr (std::is_same_v<R, HRESULT>) {
    if (answers_hresult(api)) {
      return static_cast<HRESULT>(code);
    }
  }
  set_last_error(code);
  return R{};
}

template <class R, class Body>
R logged_call(Api api, HWND window, const CallArgs& args, Body&& body) {
  const TakenInjection injection = take_injection(api);
  R result{};
  if (injection.kind == TakenInjection::Kind::Fail) {
    result = failure_answer<R>(api, static_cast<std::uint32_t>(injection.value));
  } else if (injection.kind == TakenInjection::Kind::Answer) {
    result = from_raw<R>(injection.value);
  } else {
    try {
      result = body();
    } catch (const std::bad_alloc&) {
      result =
          failure_answer<R>(api, answers_hresult(api) ? static_cast<std::uint32_t>(E_OUTOFMEMORY)
                                                      : ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  record_call(api, window, args, raw(result));
  return result;
}

} // namespace win32_sim::detail
