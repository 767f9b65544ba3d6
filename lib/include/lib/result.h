// Result<T, E>: a value or an error, for operations that can fail without it being fatal.
// clang 14 has no <expected>, so this is the project's own small form of it.
//
// Asking a Result for the side it does not hold is a fatal error (lib/fatal.h) in every build,
// never undefined behaviour and never an exception that could cross a C entry point.
#pragma once

#include "lib/fatal.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace sigmo {

// The value of an operation that has nothing to answer but success.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

// Wraps an error so that `return Err{...}` converts into any Result with that error type.
template <class E> struct Err { E error; };
template <class E> Err(E) -> Err<E>;

namespace result_detail {
template <class X> inline constexpr bool is_err = false;
template <class G> inline constexpr bool is_err<Err<G>> = true;
} // namespace result_detail

template <class T, class E> class [[nodiscard]] Result {
public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
  requires std::is_constructible_v<T, U&&> &&
      (!std::is_same_v<std::decay_t<U>, Result>)&&(!result_detail::is_err<std::decay_t<U>>)
          Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class G>
  requires std::is_constructible_v<E, G&&> Result(Err<G> error)
      : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value(SourceLocation where = SourceLocation::current()) & { return get_value(*this, where); }
  const T& value(SourceLocation where = SourceLocation::current()) const& {
    return get_value(*this, where);
  }
  T&& value(SourceLocation where = SourceLocation::current()) && {
    return std::move(get_value(*this, where));
  }

  E& error(SourceLocation where = SourceLocation::current()) & { return get_error(*this, where); }
  const E& error(SourceLocation where = SourceLocation::current()) const& {
    return get_error(*this, where);
  }
  E&& error(SourceLocation where = SourceLocation::current()) && {
    return std::move(get_error(*this, where));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  template <class U> T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U> T value_or(U&& fallback) && {
    return ok() ? std::move(std::get<0>(state_)) : static_cast<T>(std::forward<U>(fallback));
  }

  friend bool operator==(const Result&, const Result&) = default;

private:
  template <class Self> static auto& get_value(Self& self, const SourceLocation& where) {
    if (!self.ok())
      fatal("a Result holds an error where a value was expected", where);
    return std::get<0>(self.state_);
  }
  template <class Self> static auto& get_error(Self& self, const SourceLocation& where) {
    if (self.ok())
      fatal("a Result holds a value where an error was expected", where);
    return std::get<1>(self.state_);
  }

  std::variant<T, E> state_;
};

// Result<void, E>: success carries nothing.
template <class E> class [[nodiscard]] Result<void, E> {
public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  requires std::is_constructible_v<E, G&&> Result(Err<G> error)
      : error_(std::in_place, std::move(error.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value(SourceLocation where = SourceLocation::current()) const {
    if (!ok())
      fatal("a Result holds an error where success was expected", where);
  }

  E& error(SourceLocation where = SourceLocation::current()) & { return get_error(*this, where); }
  const E& error(SourceLocation where = SourceLocation::current()) const& {
    return get_error(*this, where);
  }
  E&& error(SourceLocation where = SourceLocation::current()) && {
    return std::move(get_error(*this, where));
  }

  friend bool operator==(const Result&, const Result&) = default;

private:
  template <class Self> static auto& get_error(Self& self, const SourceLocation& where) {
    if (self.ok())
      fatal("a Result holds success where an error was expected", where);
    return *self.error_;
  }

  std::optional<E> error_; // empty on success
};

} // namespace sigmo

// Early return of an error: `auto x = SIGMO_TRY(parse(text));` gives the value, or returns the
// error from the enclosing function (whose Result must take that error type). Uses a statement
// expression, which g++ and clang both support.
#define SIGMO_TRY(expression)                                                                      \
  ({                                                                                               \
    auto sigmo_try_result_ = (expression);                                                         \
    if (!sigmo_try_result_.ok())                                                                   \
      return ::sigmo::Err{std::move(sigmo_try_result_).error()};                                   \
    std::move(sigmo_try_result_).value();                                                          \
  })
