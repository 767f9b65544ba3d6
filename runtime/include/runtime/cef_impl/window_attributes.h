// The runtime's reading of the framework's window configuration as a window's attributes. The
// framework calls it for each window of its configuration, on any thread; it keeps no state.
#pragma once

#include "wendra/window_attributes.h"
#include "wendra/window_config.h"

namespace runtime {

// Positions, sizes and limits come out logical; flags the configuration always has come out set
// (false included), so an unset flag only ever means "not configured". The label, the page and
// the web-view keys are not attributes: they reach window creation by other roads.
wendra::WindowAttributes window_attributes_from_config(const wendra::WindowConfig& config);

} // namespace runtime
