// The query kinds of `WindowRequest`: each builds its answer from the engine window, the
// attribute record or the displays, and sends it once, with no lock held.
//
// Threads: the engine's UI thread. The attribute record's read lock is held only while a value
// is copied out.
#pragma once

#include "runtime/cef_impl/window_request.h"
#include "runtime/cef_impl/window_target.h"

#include <optional>

namespace runtime {

// The queries that look no window up (the monitors of the system and `IsEnabled`): answers the
// kind and answers true; false for every other kind, which is left as it was.
bool answer_windowless_query(WindowRequest::Kind& kind);

// Answers a query kind for the window, none when it is not in the table, and answers true;
// false for a kind that is no query, which is left as it was.
bool answer_window_query(WindowRequest::Kind& kind, const std::optional<WindowTarget>& target);

} // namespace runtime
