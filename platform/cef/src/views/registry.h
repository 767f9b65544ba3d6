// The registry of the windows and browsers since the last reset: every one while records are
// kept (test control), else only those not yet closed. Any thread; its own mutex, never held
// across a call out.
#pragma once

#include "views/window_state.h"

#include <memory>
#include <vector>

namespace cef_engine {

// Registering forgets the ended windows and browsers when records are not kept (UI thread for
// windows: their life is UI-thread state).
void register_window(std::shared_ptr<WindowState> window);
void register_browser(std::shared_ptr<BrowserState> browser);
// Browser views are held weakly: a view lives as long as its object.
void register_browser_view(std::weak_ptr<BrowserViewState> view);
std::vector<std::shared_ptr<BrowserViewState>> all_browser_views();
std::vector<std::shared_ptr<WindowState>> all_windows();
std::vector<std::shared_ptr<BrowserState>> all_browsers();
std::shared_ptr<WindowState> window_state(cef_window_t* window);
int next_browser_id();
void reset_views_registry();

} // namespace cef_engine
