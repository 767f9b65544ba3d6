// Test control's user actions on a window: each is posted and runs while the window is open (UI
// thread); what the action does is the window's own (views/user_window.h).
#pragma once

#include "views/window_state.h"

#include <functional>
#include <memory>

namespace cef_engine {

void user_window_action(cef_window_t* window, const char* action,
                        std::function<void(const std::shared_ptr<WindowState>&)> run);

} // namespace cef_engine
