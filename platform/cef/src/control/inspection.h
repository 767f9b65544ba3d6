// Test control's inspection of windows and browsers (any thread for browsers; windows are
// read as the UI thread left them).
#pragma once

#include "cef_sim/views_control.h"

#include <vector>

namespace cef_engine {

std::vector<cef_sim::WindowInfo> window_infos();
std::vector<cef_sim::BrowserInfo> browser_infos();

} // namespace cef_engine
