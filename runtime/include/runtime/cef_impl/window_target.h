// What a window request needs of one window, copied out of the window table: the engine window
// (a Views window's, with a reference of its own) and a share of the attribute record. Requests
// take it under the table's read lock and work on it after the lock is gone, so no table lock
// is held across an engine call, whose callbacks may come back and change the table.
//
// Threads: made and used on the UI thread; the attribute record has its own lock.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/lib/shared_state.h"
#include "runtime/thread_safe_cell.h"

#include "cef_api/cef_api.h"
#include "wendra/window_attributes.h"

#include <cstdint>
#include <optional>

namespace runtime {

struct WindowTarget {
  EngineRef<cef_window_t> window; // empty for a browser window
  ThreadSafeCell<wendra::WindowAttributes> attributes;

  bool is_views_window() const { return static_cast<bool>(window); }
};

// The window's target; none when the id is not in the table.
std::optional<WindowTarget> read_window_target(const SharedRuntimeState& state,
                                               std::uint32_t window_id);

} // namespace runtime
