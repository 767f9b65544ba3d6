/*
 * Decides whether a command may run in a window. It runs only when some entry names the command,
 * allows the request's origin, and has a window pattern matching the label, where '*' matches any
 * run of characters.
 */
#include "wendra/permissions.h"

#include <algorithm>

namespace wendra {

bool label_matches(std::string_view pattern, std::string_view label) {
  // Greedy matching with one back-track point: linear apart from the retries after a "*".
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a '*', the star takes one more label character and matching restarts
      // there. With "a*c" on "abdc", resume goes to 2 and then 3, where 'c' matches.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars match an empty rest, so "main*" accepts "main".
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool PermissionTable::allows(std::string_view key, std::string_view label,
                             bool from_local_origin) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const PermissionEntry& entry) {
    // A local-only entry never grants a request from another origin.
    if (entry.key != key || (entry.local_only && !from_local_origin))
      return false;
    return std::any_of(entry.window_patterns.begin(), entry.window_patterns.end(),
                       [&](const std::string& pattern) { return label_matches(pattern, label); });
  });
}

} // namespace wendra
