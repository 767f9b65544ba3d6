// Renderer crash recovery as the life-span and request handlers reach it: the per-browser crash
// observer's registration and release, and the request to reload an app page whose renderer
// died. UI thread. Engine objects are borrowed: the caller keeps and releases them.
#pragma once

#include "runtime/cef_impl/recovery_state.h"

#include "cef_api/cef_api.h"
#include "lib/url.h"

#include <optional>
#include <string_view>

namespace runtime {

void register_crash_observer(cef_browser_t* browser, const std::optional<sigmo::Url>& app_url,
                             const SharedRecoveryState& state,
                             const CrashRegistrationCell& registration);

void release_crash_observer(cef_browser_t* browser, const SharedRecoveryState& state,
                            const CrashRegistrationCell& registration);

// `source` names the report that asked ("OnRenderProcessTerminated").
void request_renderer_recovery(cef_browser_t* browser, const sigmo::Url& app_url,
                               const SharedRecoveryState& state, std::string_view source);

} // namespace runtime
