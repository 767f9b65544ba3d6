// The request handler's two hooks into web content handling: the framework's filter of
// main-frame navigations and the render-view-ready report, which ends a pending renderer
// recovery and enables the crash events again for the new renderer.
//
// Threads: UI thread. Engine objects are borrowed: the caller keeps and releases them. The filter
// is called with no runtime lock held.
#pragma once

#include "runtime/cef_impl/recovery_state.h"
#include "runtime/cef_impl/webview_callbacks.h"

#include "cef_api/cef_api.h"

namespace runtime {

// 1 cancels the navigation, 0 lets it go on. Only main-frame navigations with a request whose
// URL parses as an absolute URL reach the filter; a redirect is asked about its target.
int allow_navigation(const SharedNavigationFilter& filter, cef_frame_t* frame,
                     cef_request_t* request);

// Ends the pending recovery attempt and schedules the crash-event subscription for the browser;
// nothing when the state is bound to another browser. A poisoned state is left as it is.
void handle_render_view_ready(const SharedRecoveryState& state, cef_browser_t* browser);

} // namespace runtime
