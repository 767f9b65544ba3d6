#include "content/chromium/surrogate_escapes.h"

#include <cstring>

namespace cef_engine {
namespace {

constexpr std::size_t kEscapeLength = 6; // "\uXXXX"

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The code unit of the escape "\uXXXX" at `at`, or -1 when none begins there.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
    return -1;
  }
  long unit = 0;
  for (std::size_t i = 2; i < kEscapeLength; ++i) {
    int digit = hex_digit(text[at + i]);
    if (digit < 0) {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(long unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Where the next unpaired surrogate escape begins, from `from` on; npos when none does. `from` is
// never inside an escape. Outside strings, valid JSON has no backslash, and inside them every
// backslash begins an escape: so stepping from escape to escape keeps to escapes, and an escaped
// backslash is stepped over whole.
std::size_t next_unpaired(std::string_view text, std::size_t from) {
  std::size_t at = from;
  while ((at = text.find('\\', at)) != std::string_view::npos) {
    long unit = escaped_unit(text, at);
    if (unit < 0) {
      at += 2; // "\\", "\"", "\n" and the like
    } else if (is_high_surrogate(unit)) {
      if (!is_low_surrogate(escaped_unit(text, at + kEscapeLength))) {
        return at;
      }
      at += 2 * kEscapeLength;
    } else if (is_low_surrogate(unit)) {
      return at;
    } else {
      at += kEscapeLength;
    }
  }
  return std::string_view::npos;
}

} // namespace

std::string_view with_unpaired_surrogates_replaced(std::string_view text, std::string& rewritten) {
  std::size_t at = next_unpaired(text, 0);
  if (at == std::string_view::npos) {
    return text;
  }
  rewritten.assign(text);
  do {
    std::memcpy(rewritten.data() + at + 2, "fffd", 4);
    at = next_unpaired(text, at + kEscapeLength);
  } while (at != std::string_view::npos);
  return rewritten;
}

} // namespace cef_engine
