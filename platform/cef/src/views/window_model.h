// A window's geometry, records, activation and show states, as its methods, its creation, the
// close sequence and test control's user actions change them (UI thread).
#pragma once

#include "views/window_state.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace cef_engine {

// The display the window lies on most, else the primary one.
std::optional<std::size_t> display_index_of(const WindowState& window);
double scale_of(const WindowState& window);
cef_rect_t client_area(const WindowState& window);
DWORD window_style(const WindowState& window);
// The HWND records follow the window: its rectangle, frame, visibility and child hosts.
void update_records(WindowState& window);
// Bounds, activation and fullscreen callbacks: inside the call, or posted (test control).
void view_callback(const std::shared_ptr<WindowState>& window,
                   std::function<void(cef_window_delegate_t*, cef_window_t*)> call);
void lose_activation(const std::shared_ptr<WindowState>& window);
void try_activate(const std::shared_ptr<WindowState>& window);
// The active window is forgotten (cef_shutdown).
void forget_active_window();
// A window's number in the event log: its index in creation order.
int window_number(const WindowState& window);
void log_window_event(const char* event, const WindowState& window);
// "window_titled" with the window's number and its new title.
void log_window_title(const WindowState& window);
void apply_bounds(const std::shared_ptr<WindowState>& window, const cef_rect_t& bounds);
cef_rect_t work_area_of(const WindowState& window);
cef_rect_t centred(const cef_rect_t& area, const cef_size_t& size);
void set_visibility(const std::shared_ptr<WindowState>& window, bool visible);
void do_maximize(const std::shared_ptr<WindowState>& window);
void do_minimize(const std::shared_ptr<WindowState>& window);
void do_restore(const std::shared_ptr<WindowState>& window);
void do_fullscreen(const std::shared_ptr<WindowState>& window, bool fullscreen);

} // namespace cef_engine
