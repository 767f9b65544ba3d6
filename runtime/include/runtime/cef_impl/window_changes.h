// The change kinds of `WindowRequest`: the attribute they store, then the engine or Windows call
// they make on a Views window (a browser window gets only the attribute), and the kinds that are
// accepted and ignored. Fire-and-forget: nobody hears whether anything changed.
//
// Threads: the engine's UI thread. The attribute record's write lock is released before any
// engine call; no table lock is held here.
#pragma once

#include "runtime/cef_impl/window_request.h"
#include "runtime/cef_impl/window_target.h"

namespace runtime {

// The kinds that have no effect here and look no window up (attention, enabling, the taskbar,
// the cursor, progress and badge, the title-bar style, resize dragging and the reserved kinds);
// their payload goes with the request.
bool is_ignored_window_change(const WindowRequest::Kind& kind);

// Applies a change kind to the window and consumes its payload; a query, `Close`, `Destroy` or
// `AddNoticeListener` is left as it was.
void apply_window_change(WindowRequest::Kind& kind, const WindowTarget& target);

} // namespace runtime
