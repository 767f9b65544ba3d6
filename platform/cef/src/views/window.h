// Views windows: creation of the runtime's windows and of the engine's own for a popup's
// browser view (UI thread).
#pragma once

#include "cef_api/cef_api.h"
#include "core/runtime_ref.h"

namespace cef_engine {

cef_window_t* create_top_level_window(cef_window_delegate_t* delegate);
// A window of test control's, without the creation queries and on_window_created: its
// delegate (may be null) is asked only what the window is made to do. Answers the object with
// the engine's reference alone; it ends quietly at cef_shutdown.
cef_window_t* create_standalone_window(Held<cef_window_delegate_t> delegate, cef_rect_t bounds,
                                       bool frameless);
// Puts a popup's browser view, with the creation reference of its object, into a shown
// window of the engine's own (no runtime delegate); its browser is made there.
void show_in_engine_window(cef_browser_view_t* view);

} // namespace cef_engine
