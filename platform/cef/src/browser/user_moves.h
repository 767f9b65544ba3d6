// The user's own moves and resizes of the window that shows a browser (UI thread).
#pragma once

#include "browser/browser_state.h"

#include <memory>

namespace cef_engine {

// A browser shown in a Views window moves that window (its delegate asked as for any user move);
// a top-level native browser moves its own host window. A child browser's window is its
// parent's to move, so nothing happens for it, nor for a browser that is closing.
void user_moved_browser_window(const std::shared_ptr<BrowserState>& browser, int x, int y);
void user_resized_browser_window(const std::shared_ptr<BrowserState>& browser, int width,
                                 int height);

} // namespace cef_engine
