/*
 * Two checks for renderer recovery: whether the environment switch is exactly "1", and whether a
 * URL has the app's origin with no user name or password.
 */
#include "runtime/cef_impl/recovery_gate.h"

#include <cstdlib>
#include <cstring>

namespace runtime {

bool renderer_recovery_switched_on() {
  const char* value = std::getenv(kRecoverySwitch);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

bool is_app_page(const sigmo::Url& app_url, std::string_view url_text) {
  auto parsed = sigmo::Url::parse(url_text);
  if (!parsed.ok()) {
    return false;
  }
  const sigmo::Url& url = parsed.value();
  if (!url.username().empty() || !url.password().empty()) {
    return false;
  }
  return url.origin() == app_url.origin();
}

} // namespace runtime
