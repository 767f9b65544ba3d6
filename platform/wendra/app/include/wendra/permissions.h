// Command permissions: which "plugin:" commands the pages of which web views may call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wendra {

// Grants one command key to the web views whose label matches one of `window_patterns` (an
// exact label, or a pattern whose "*" matches any run of characters). A local-only entry
// holds only for requests from the application's own origin.
struct PermissionEntry {
  std::string key;
  std::vector<std::string> window_patterns;
  bool local_only = true;
  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

// Immutable once built; safe to read on any thread at once.
class PermissionTable {
public:
  PermissionTable() = default;
  explicit PermissionTable(std::vector<PermissionEntry> entries) : entries_(std::move(entries)) {}

  // Whether `key` is granted to the web view labelled `label`; `from_local_origin` tells whether
  // the request comes from the application's own origin.
  bool allows(std::string_view key, std::string_view label, bool from_local_origin) const;

  const std::vector<PermissionEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

  friend bool operator==(const PermissionTable&, const PermissionTable&) = default;

private:
  std::vector<PermissionEntry> entries_;
};

// Whether `label` matches `pattern`, where each "*" matches any run of characters, the empty
// one included.
bool label_matches(std::string_view pattern, std::string_view label);

} // namespace wendra
