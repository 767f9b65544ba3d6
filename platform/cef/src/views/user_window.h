// The user's own actions on a Views window, asked of its delegate as a real window manager
// would: test control's user actions and a backend's reports of a real window end here. Each is
// called on the UI thread while the window is open.
#pragma once

#include "views/window_state.h"

#include <memory>

namespace cef_engine {

void user_move_window(const std::shared_ptr<WindowState>& window, int x, int y);
void user_resize_window(const std::shared_ptr<WindowState>& window, int width, int height);
void user_maximize_window(const std::shared_ptr<WindowState>& window);
void user_minimize_window(const std::shared_ptr<WindowState>& window);
void user_restore_window(const std::shared_ptr<WindowState>& window);
void user_activate_window(const std::shared_ptr<WindowState>& window);

} // namespace cef_engine
