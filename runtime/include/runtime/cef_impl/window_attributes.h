// The runtime's reading of the framework's window configuration as a window's attributes. The
// framework calls it for each window of its configuration, on any thread; it keeps no state.
#pragma once

#include "runtime/thread_safe_cell.h"

#include "wendra/window_attributes.h"
#include "wendra/window_config.h"

#include <utility>

namespace runtime {

// Positions, sizes and limits come out logical; flags the configuration always has come out set
// (false included), so an unset flag only ever means "not configured". The label, the page and
// the web-view keys are not attributes: they reach window creation by other roads.
wendra::WindowAttributes window_attributes_from_config(const wendra::WindowConfig& config);

// Calls `read` with a window's attributes under their read lock, held for that call only, and
// answers what it answers. A poisoned record is fatal.
template <class Read>
auto read_window_attributes(const ThreadSafeCell<wendra::WindowAttributes>& attributes,
                            Read&& read) {
  return attributes.with_read(std::forward<Read>(read));
}

} // namespace runtime
