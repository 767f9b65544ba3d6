// `apply_window_request`: runs one `WindowRequest` against the window table on the UI thread.
// The request is consumed: a query is answered once, every other payload is applied or
// released. A request for a window that is not in the table answers `FailedToSendMessage`
// (queries) or does nothing.
#pragma once

#include "runtime/cef_impl/window_request.h"
#include "runtime/lib/shared_state.h"

#include <cstdint>

namespace runtime {

void apply_window_request(const SharedRuntimeState& state, std::uint32_t window_id,
                          WindowRequest request);

} // namespace runtime
