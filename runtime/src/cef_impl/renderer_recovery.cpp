#include "runtime/cef_impl/renderer_recovery.h"

namespace runtime {

// Recovery is not switched on in this build: nothing is registered, released or reloaded.

void register_crash_observer(cef_browser_t* /*browser*/,
                             const std::optional<sigmo::Url>& /*app_url*/,
                             const SharedRecoveryState& /*state*/,
                             const CrashRegistrationCell& /*registration*/) {}

void release_crash_observer(cef_browser_t* /*browser*/, const SharedRecoveryState& /*state*/,
                            const CrashRegistrationCell& /*registration*/) {}

void request_renderer_recovery(cef_browser_t* /*browser*/, const sigmo::Url& /*app_url*/,
                               const SharedRecoveryState& /*state*/, std::string_view /*source*/) {}

} // namespace runtime
