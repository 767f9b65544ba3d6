// A cookie as the framework and the runtime exchange it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace wendra {

enum class SameSite { Strict, Lax, None };

// The cookie ends when the browser session ends.
struct EndOfSession {
  friend bool operator==(const EndOfSession&, const EndOfSession&) = default;
};

using CookieExpiry = std::variant<std::chrono::system_clock::time_point, EndOfSession>;

struct CookieRecord {
  std::string name;
  std::string value;
  std::optional<std::string> domain; // as set; read it through bare_domain()
  std::optional<std::string> path;
  std::optional<bool> secure;
  std::optional<bool> http_only;
  std::optional<CookieExpiry> expiry;
  std::optional<std::chrono::seconds> max_age;
  std::optional<SameSite> same_site;
  std::optional<bool> partitioned;

  // The domain without one leading "." (".a.example" reads "a.example", "..a" reads ".a").
  std::optional<std::string_view> bare_domain() const {
    if (!domain)
      return std::nullopt;
    std::string_view text = *domain;
    if (text.starts_with('.'))
      text.remove_prefix(1);
    return text;
  }

  friend bool operator==(const CookieRecord&, const CookieRecord&) = default;
};

} // namespace wendra
