// Renderer crash recovery as the life-span and request handlers reach it: the per-browser crash
// observer's registration and release, and the request to reload an app page whose renderer
// died. Everything here is off unless WENDRA_CEF_RECOVER_APP_RENDERERS is exactly "1" (read
// afresh at each registration and request); each step writes one "[wendra-cef] " line.
//
// Threads: UI thread. Engine objects are borrowed: the caller keeps and releases them. The
// recovery state's mutex is held only for bookkeeping and identifier queries, never across a
// post, a reload or a DevTools call; the registration cell only to test for and swap the
// registration.
#pragma once

#include "runtime/cef_impl/recovery_state.h"

#include "cef_api/cef_api.h"
#include "lib/url.h"

#include <optional>

namespace runtime {

// For a new browser that is not a popup: registers the crash observer once per registration
// cell, binds the state to the browser and schedules the crash-event subscription. Nothing
// without the switch, an app URL or a browser host; a refused registration leaves the state
// unbound and writes its line.
void register_crash_observer(cef_browser_t* browser, const std::optional<sigmo::Url>& app_url,
                             const SharedRecoveryState& state,
                             const CrashRegistrationCell& registration);

// At a browser's close: closes the state for good (unless it is bound to another browser, which
// keeps state and registration) and ends the observer's registration. A poisoned state is left
// as it is, but the registration still ends.
void release_crash_observer(cef_browser_t* browser, const SharedRecoveryState& state,
                            const CrashRegistrationCell& registration);

// Takes the registration out of the cell and releases it, ending the observer's registration in
// the engine. For a close that gets no engine report, such as the windows still open when the
// engine is shut down: call it before the shutdown.
void release_crash_registration(const CrashRegistrationCell& registration);

// `report` is the kind of crash report that asked. Acts only for a valid browser whose main frame
// shows a page of the app URL's origin; admits at most 3 attempts in 60 seconds, one at a time
// (recovery_admission.h), and posts the reload.
void request_renderer_recovery(cef_browser_t* browser, const sigmo::Url& app_url,
                               const SharedRecoveryState& state, CrashReport report);

} // namespace runtime
