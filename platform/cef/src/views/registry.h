// The registry of every window and browser since the last reset. Any thread; its own mutex,
// never held across a call out.
#pragma once

#include "views/window_state.h"

#include <memory>
#include <vector>

namespace cef_engine {

void register_window(std::shared_ptr<WindowState> window);
void register_browser(std::shared_ptr<BrowserState> browser);
std::vector<std::shared_ptr<WindowState>> all_windows();
std::vector<std::shared_ptr<BrowserState>> all_browsers();
std::shared_ptr<WindowState> window_state(cef_window_t* window);
int next_browser_id();
void reset_views_registry();

} // namespace cef_engine
