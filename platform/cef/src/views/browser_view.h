// Browser views: creation, adding one to a window, focus among them, and the way from a
// browser to its view's window (UI thread).
#pragma once

#include "views/window_state.h"

#include <memory>

namespace cef_engine {

cef_browser_view_t* create_browser_view(BrowserParams params,
                                        Held<cef_browser_view_delegate_t> delegate);
// The window's add_child_view: a browser view without a parent joins the window and gets
// its browser there.
void panel_add_child_view(cef_panel_t* self, cef_view_t* view);
// A browser view's browser, or null (none yet, or not a browser view).
std::shared_ptr<BrowserState> browser_state_of_view(cef_browser_view_t* view);
// Gives the view focus: on_blur to the view that had it, on_focus to this one.
void focus_browser_view(const std::shared_ptr<BrowserViewState>& view);
// The focused view is forgotten (cef_shutdown).
void forget_view_focus();

} // namespace cef_engine
