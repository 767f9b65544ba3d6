// Test control's user actions on a window, asked of its delegate as a real window manager
// would: each is posted and runs while the window is open (UI thread).
#pragma once

#include "views/window_state.h"

#include <functional>
#include <memory>

namespace cef_engine {

void user_window_action(cef_window_t* window, const char* action,
                        std::function<void(const std::shared_ptr<WindowState>&)> run);
void user_move_window(const std::shared_ptr<WindowState>& window, int x, int y);
void user_resize_window(const std::shared_ptr<WindowState>& window, int width, int height);
void user_maximize_window(const std::shared_ptr<WindowState>& window);
void user_minimize_window(const std::shared_ptr<WindowState>& window);
void user_restore_window(const std::shared_ptr<WindowState>& window);
void user_activate_window(const std::shared_ptr<WindowState>& window);

} // namespace cef_engine
