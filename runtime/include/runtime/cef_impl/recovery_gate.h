// Whether renderer recovery may act at all: the environment switch, and whether a page is one of
// the web view's own app pages.
//
// Any thread. The switch is read afresh at every call, so it can change while the process runs.
#pragma once

#include "lib/url.h"

#include <string_view>

namespace runtime {

inline constexpr const char* kRecoverySwitch = "WENDRA_CEF_RECOVER_APP_RENDERERS";

// On only when the variable holds exactly "1"; absent, empty, "0", "true", "01" or " 1" are off.
bool renderer_recovery_switched_on();

// True when `url_text` parses as an absolute URL without user name or password whose origin is
// the app URL's (scheme, host and port; a missing port is the scheme's default). Opaque origins,
// such as that of "about:blank", never match.
bool is_app_page(const sigmo::Url& app_url, std::string_view url_text);

} // namespace runtime
