// The user's own moves and resizes of a browser's window: the Views window it is shown in, or
// its own top-level host window (UI thread).
#include "browser/user_moves.h"

#include "browser/browser_objects.h"
#include "core/event_log.h"
#include "views/user_window.h"

#include <win32_sim/control.h>

#include <functional>
#include <optional>

namespace cef_engine {
namespace {

// The browser's own top-level host window, when it has one that is still there.
std::optional<win32_sim::WindowSnapshot> own_host_window(BrowserState& b) {
  if (!b.native_top_level) {
    return std::nullopt;
  }
  HWND host = nullptr;
  {
    MutexLock lock(b.mutex);
    host = b.host_window;
  }
  return host != nullptr ? win32_sim::window(host) : std::nullopt;
}

// Runs the Views window's user action, or moves the own host window to what `place` makes of
// its rectangle.
void user_placed_browser_window(
    const std::shared_ptr<BrowserState>& b, const char* action,
    const std::function<void(const std::shared_ptr<WindowState>&)>& views,
    const std::function<RECT(const RECT&)>& place) {
  if (!b->accepts_work()) {
    return;
  }
  if (std::shared_ptr<WindowState> w = window_of(*b)) {
    if (w->life == Life::Open) {
      log_event("user", {{"action", action}, {"browser", b->id}});
      views(w);
    }
    return;
  }
  std::optional<win32_sim::WindowSnapshot> host = own_host_window(*b);
  if (!host) {
    return;
  }
  log_event("user", {{"action", action}, {"browser", b->id}});
  set_host_bounds(*b, place(host->rect), (host->style & WS_VISIBLE) != 0);
}

} // namespace

void user_moved_browser_window(const std::shared_ptr<BrowserState>& b, int x, int y) {
  user_placed_browser_window(
      b, "user_move_browser_window",
      [x, y](const std::shared_ptr<WindowState>& w) { user_move_window(w, x, y); },
      [x, y](const RECT& r) {
        return RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
      });
}

void user_resized_browser_window(const std::shared_ptr<BrowserState>& b, int width, int height) {
  user_placed_browser_window(
      b, "user_resize_browser_window",
      [width, height](const std::shared_ptr<WindowState>& w) {
        user_resize_window(w, width, height);
      },
      [width, height](const RECT& r) {
        return RECT{r.left, r.top, r.left + width, r.top + height};
      });
}

} // namespace cef_engine
