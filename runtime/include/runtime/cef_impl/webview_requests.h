// `apply_webview_request`: runs one `WebviewRequest` against the window table on the UI thread.
// The request is consumed: a kind with a reply channel is answered once, every other payload is
// applied or released. A request whose window or web view is not in the table answers
// `FailedToSendMessage` (kinds with a reply) or does nothing.
#pragma once

#include "runtime/cef_impl/webview_request.h"
#include "runtime/lib/shared_state.h"

#include <cstdint>

namespace runtime {

void apply_webview_request(const SharedRuntimeState& state, std::uint32_t window_id,
                           std::uint32_t webview_id, WebviewRequest request);

} // namespace runtime
