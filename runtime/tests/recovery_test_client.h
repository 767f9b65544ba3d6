// A browser client for recovery tests whose request handler forwards to the recovery entry points
// as the runtime's own request handler does: before-browse to the navigation filter,
// render-view-ready to the recovery state, and a renderer termination (with an app URL) to a
// recovery request with the source "OnRenderProcessTerminated". Every other handler is the
// engine's default.
#pragma once

#include "runtime/cef_impl/navigation_filter.h"
#include "runtime/cef_impl/recovery_state.h"

#include "cef_api/cef_api.h"
#include "lib/url.h"

#include <optional>

namespace runtime::testing_support {

struct RecoveryWiring {
  std::optional<sigmo::Url> app_url;
  SharedRecoveryState state;
  SharedNavigationFilter filter;
};

// One reference for the caller (hand it to cef_sim::make_browser).
cef_client_t* make_recovery_test_client(RecoveryWiring wiring);

} // namespace runtime::testing_support
