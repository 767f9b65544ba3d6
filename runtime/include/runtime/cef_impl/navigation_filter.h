// The request handler's two hooks into web content handling: the framework's filter of
// main-frame navigations and the render-view-ready report, which ends a pending renderer
// recovery. UI thread. Engine objects are borrowed: the caller keeps and releases them.
#pragma once

#include "runtime/cef_impl/recovery_state.h"
#include "runtime/cef_impl/webview_callbacks.h"

#include "cef_api/cef_api.h"

namespace runtime {

// 1 cancels the navigation, 0 lets it go on.
int allow_navigation(const SharedNavigationFilter& filter, cef_frame_t* frame,
                     cef_request_t* request);

void handle_render_view_ready(const SharedRecoveryState& state, cef_browser_t* browser);

} // namespace runtime
