// The renderer-crash observer (`RendererCrashObserver`): a DevTools message observer that turns
// the engine's "Inspector.targetCrashed" event into a recovery request, and the subscription
// (`InspectorSubscriptionTask`) that keeps the "Inspector" domain enabled so that the event is
// sent at all.
//
// Threads: UI thread. Engine objects are borrowed: the caller keeps and releases them.
#pragma once

#include "runtime/cef_impl/recovery_state.h"

#include "cef_api/cef_api.h"
#include "lib/url.h"

namespace runtime {

// A new observer holding a copy of the app URL and a share of the state; one reference for the
// caller. Its events and agent detachments act only while recovery is bound to the browser.
cef_dev_tools_message_observer_t* make_renderer_crash_observer(sigmo::Url app_url,
                                                               SharedRecoveryState state);

// Posts one `InspectorSubscriptionTask` that sends "Inspector.enable" to the browser, when the
// state is open, bound to this browser and no such task is waiting yet. A refused post clears the
// waiting mark, without a line; a poisoned state does nothing.
void schedule_inspector_subscription(cef_browser_t* browser, const SharedRecoveryState& state);

} // namespace runtime
