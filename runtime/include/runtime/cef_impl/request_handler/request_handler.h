// The request handler of one browser (`RequestHandler`, a `cef_request_handler_t`) and the
// resource-request pass-through (`ResourceRequestHandler`, a `cef_resource_request_handler_t`)
// it hands out for every request.
//
// The request handler puts main-frame navigations before the framework's navigation filter,
// reports render-view-ready and renderer deaths to renderer recovery (a death also as one
// diagnostic line), and answers the engine's default to everything else. The pass-through
// changes nothing, so the engine serves every request itself: custom-protocol hosts through the
// scheme handler factories on the web view's request context.
//
// The engine calls the request handler on its UI thread (the resource-request getter and the
// pass-through on its I/O thread). Payloads are fixed when built; no lock of their own.
#pragma once

#include "runtime/cef_impl/recovery_state.h"
#include "runtime/cef_impl/webview_callbacks.h"

#include "cef_api/cef_api.h"
#include "lib/url.h"

#include <optional>
#include <string>

namespace runtime {

cef_request_handler_t* make_request_handler_object(std::optional<sigmo::Url> app_url,
                                                   SharedRecoveryState recovery_state,
                                                   SharedNavigationFilter navigation_filter);

cef_resource_request_handler_t* make_resource_request_handler();

// The engine's termination status as the diagnostic line names it:
// "TerminationStatus(TS_PROCESS_CRASHED)"; a value outside the enumeration gives its number.
// Taken as the integer the engine passes: an enumeration object cannot hold a value outside it.
std::string termination_status_text(int status);

} // namespace runtime
