// The exception barrier of every exported C function: an exception thrown inside the engine,
// or by a runtime slot it called, becomes an EngineException finding and the function's
// failure value; it never unwinds into the C caller.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace cef_engine {

// Records the finding for an exception caught at `function`'s barrier (the current one).
void record_engine_exception(std::string_view function) noexcept;
// Throws when test control asked `function` to; reset forgets the asks.
void throw_if_asked(std::string_view function);
// The next `times` calls of `function` throw inside its barrier; 0 takes the ask back.
void ask_to_throw(const std::string& function, unsigned times);
void reset_throws();

template <class R, class Body>
R exported(std::string_view function, R failure, Body&& body) noexcept {
  try {
    throw_if_asked(function);
    return body();
  } catch (...) {
    record_engine_exception(function);
    return failure;
  }
}

template <class Body> void exported(std::string_view function, Body&& body) noexcept {
  try {
    throw_if_asked(function);
    body();
  } catch (...) {
    record_engine_exception(function);
  }
}

} // namespace cef_engine
