// WindowDispatcher: the framework's handle to one window. Every operation becomes one
// `WindowRequest` for the window's id, carried to the UI thread as `UiMessage::ToWindow`.
// Changes are posted and return the posting result at once; queries wait for the UI thread's
// answer without a time limit (inline, and so at once, on the UI thread itself).
//
// Also here: the runtime handle's cursor-position query and application-theme setter.
//
// Threads: any. A dispatcher holds no lock and no state beyond its handle and the window id;
// copies address the same window. It refers to the window by id only, so it stays usable after
// the window is gone: queries then answer `FailedToSendMessage`, changes have no effect.
#pragma once

#include "runtime/cef_impl/window_request.h"
#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/reply.h"

#include "wendra/units.h"
#include "wendra/window_notice.h"
#include "wendra/window_values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

struct WindowDispatcher {
  UiDispatchHandle handle;
  std::uint32_t window_id = 0;
};

// Posts the request to the window; the result is the posting result.
PostResult send_window_request(const WindowDispatcher& dispatcher, WindowRequest request);

// Registers a listener for the window's notices; answers its id, drawn from the counter shared
// by the listeners of all windows. A listener for a window that does not exist is released
// uncalled on the UI thread.
std::uint32_t send_window_listener(const WindowDispatcher& dispatcher,
                                   wendra::WindowNoticeListener listener);

// The 24 queries. `FailedToSendMessage`: the UI side found no such window (or, for most, a
// native browser window); `FailedToReceiveMessage`: the request was destroyed unanswered, for
// example because the loop ended before it ran.
Reply<double> ask_scale_factor(const WindowDispatcher& dispatcher);
Reply<wendra::PhysicalPosition> ask_inner_position(const WindowDispatcher& dispatcher);
Reply<wendra::PhysicalPosition> ask_outer_position(const WindowDispatcher& dispatcher);
Reply<wendra::PhysicalSize> ask_inner_size(const WindowDispatcher& dispatcher);
Reply<wendra::PhysicalSize> ask_outer_size(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_fullscreen(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_minimized(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_maximized(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_focused(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_decorated(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_resizable(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_maximizable(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_minimizable(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_closable(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_visible(const WindowDispatcher& dispatcher);
Reply<std::string> ask_title(const WindowDispatcher& dispatcher);
Reply<std::optional<wendra::MonitorRecord>> ask_current_monitor(const WindowDispatcher& dispatcher);
Reply<std::optional<wendra::MonitorRecord>> ask_primary_monitor(const WindowDispatcher& dispatcher);
// The point in physical screen pixels.
Reply<std::optional<wendra::MonitorRecord>>
ask_monitor_from_point(const WindowDispatcher& dispatcher, double x, double y);
Reply<std::vector<wendra::MonitorRecord>>
ask_available_monitors(const WindowDispatcher& dispatcher);
Reply<wendra::WindowTheme> ask_theme(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_enabled(const WindowDispatcher& dispatcher);
Reply<bool> ask_is_always_on_top(const WindowDispatcher& dispatcher);
// The handle-unavailable error stands for every failure here, the runtime's own included.
wendra::NativeHandleResult ask_native_handle(const WindowDispatcher& dispatcher);

// A point in physical screen pixels, fractional.
struct PhysicalPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// The runtime handle's cursor position: always (0, 0), without asking the engine or the system.
Reply<PhysicalPoint> cursor_position(const UiDispatchHandle& handle);

// The runtime handle's application theme: the framework redraws its own menus; nothing for the
// runtime to do.
void set_app_theme(const UiDispatchHandle& handle, std::optional<wendra::WindowTheme> theme);

} // namespace runtime
