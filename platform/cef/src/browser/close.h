// The one close sequence of windows and browsers (UI thread).
#pragma once

#include "views/window_state.h"

#include <windows.h>

#include <functional>
#include <memory>

namespace cef_engine {

// A step of a close: posted, or run at once in test control's re-entrant close mode.
void run_close_step(std::function<void()> step);
// `can_close` then, on 1, the closing of the window (the window's own close()).
void close_window(const std::shared_ptr<WindowState>& window);
// Starts the close sequence (a close step) of a browser that is open; nothing otherwise.
void start_browser_close(const std::shared_ptr<BrowserState>& browser);
// The host's try_close_browser: 1 when the close started or had started, 0 when the page's
// unload handler runs first.
int try_close_browser(const std::shared_ptr<BrowserState>& browser);
// A browser's host record was destroyed by anyone: its browser closes.
void host_destroyed(HWND hwnd);
// The user closed a browser's own window (UI thread): do_close, then the close unless it waits.
void user_closed_native_window(const std::shared_ptr<BrowserState>& browser);
// A browser finished its close: windows waiting for it may finish theirs.
void browser_closed(const std::shared_ptr<BrowserState>& browser);
// cef_shutdown: windows and browsers still open are destroyed without callbacks.
void destroy_open_views_and_browsers();
// A window ends at once without callbacks: its record destroyed, its delegate, views and the
// engine's reference let go of.
void destroy_window_quietly(const std::shared_ptr<WindowState>& window);

} // namespace cef_engine
