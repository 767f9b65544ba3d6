// Splits a fuzz input into fields for targets that take more than one text. Fields are separated
// by a NUL byte; the last field asked for takes the rest, NUL bytes included, so a target that
// wants arbitrary bytes asks for it last. Missing fields are empty. Seeds stay easy to write:
// printf 'first\0second\0rest' > seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sigmo::fuzz {

class FuzzInput {
public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The text up to the next NUL byte, which is consumed with it.
  std::string_view field() {
    const std::size_t end = rest_.find('\0');
    std::string_view text = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return text;
  }

  // Everything not yet consumed.
  std::string_view rest() {
    std::string_view text = rest_;
    rest_ = {};
    return text;
  }

  bool empty() const { return rest_.empty(); }

private:
  std::string_view rest_;
};

// Stops the run with a message when a property of the code under test does not hold; libFuzzer
// then keeps the input that broke it.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition)
    fail(what);
}

} // namespace sigmo::fuzz
