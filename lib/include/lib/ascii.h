// ASCII case folding for protocol tokens (tag names, header names): bytes outside A-Z stay as
// they are, so UTF-8 passes through unchanged. Pure; safe on any thread.
#pragma once

#include <algorithm>
#include <string_view>

namespace sigmo {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

} // namespace sigmo
