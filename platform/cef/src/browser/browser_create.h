// The making of browsers (UI thread).
#pragma once

#include "views/window_state.h"

#include <memory>

namespace cef_engine {

// Makes a browser view's browser inside its window: host record, on_browser_created,
// on_after_created, the initial navigation posted.
void create_view_browser(const std::shared_ptr<BrowserViewState>& view, WindowState& window);
// A popup's or DevTools window's browser in a native top-level window made from `info`:
// on_after_created, then its first navigation posted.
std::shared_ptr<BrowserState> create_native_popup(const cef_window_info_t& info,
                                                  BrowserParams params);

} // namespace cef_engine
