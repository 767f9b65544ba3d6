// A window's geometry, records, activation and show states (UI thread).
#include "views/window_model.h"

#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/geometry.h"
#include "core/posting.h"
#include "views/browser_hooks.h"
#include "views/display.h"
#include "views/registry.h"
#include "views/view_objects.h"

#include <win32_sim/control.h>

#include <algorithm>

namespace cef_engine {
namespace {

// The active window (UI thread).
std::weak_ptr<WindowState>& active_window() {
  // Held weakly, so the record does not keep a window alive; lock answers null once the window is
  // freed.
  static auto* instance = new std::weak_ptr<WindowState>;
  return *instance;
}

void notify_activation(const std::shared_ptr<WindowState>& w, int active) {
  view_callback(w, [active](cef_window_delegate_t* d, cef_window_t* self) {
    call_slot(d, &cef_window_delegate_t::on_window_activation_changed,
              "on_window_activation_changed", std::to_string(active), give(self), active);
  });
}

// Setting the same window again does nothing; otherwise the record is switched first, then the old
// window is marked inactive and told 0, and the new one marked active and told 1.
void set_active(const std::shared_ptr<WindowState>& next) {
  std::shared_ptr<WindowState> previous = active_window().lock();
  if (previous == next) {
    return;
  }
  active_window() = next;
  if (previous) {
    previous->active = false;
    notify_activation(previous, 0);
  }
  if (next) {
    next->active = true;
    notify_activation(next, 1);
  }
}

} // namespace

// Clears activation only when w holds it; no other window is activated in its place.
void lose_activation(const std::shared_ptr<WindowState>& w) {
  if (active_window().lock() == w) {
    set_active(nullptr);
  }
}

// Picks the display with the largest positive overlap, earlier index on ties; with no overlap it
// falls back to the primary. Example: window {1800, 0, 400, 300} with 1920-wide displays at x 0
// and 1920 overlaps 120 x 300 = 36000 and 280 x 300 = 84000, so index 1.
std::optional<std::size_t> display_index_of(const WindowState& w) {
  std::optional<std::size_t> match;
  std::vector<DisplaySpec> specs = display_specs();
  std::int64_t best = 0;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    std::int64_t area = intersection_area(specs[i].bounds, w.bounds);
    if (area > best) {
      best = area;
      match = i;
    }
  }
  return match ? match : primary_display();
}

double scale_of(const WindowState& w) {
  return display_scale(display_index_of(w));
}

cef_rect_t client_area(const WindowState& w) {
  // Insets are left, top, right, bottom; sizes floor at 0. Bounds {100, 100, 800, 600} with insets
  // {8, 31, 8, 8} give {108, 131, 784, 561}.
  return {w.bounds.x + w.insets[0], w.bounds.y + w.insets[1],
          std::max(0, w.bounds.width - w.insets[0] - w.insets[2]),
          std::max(0, w.bounds.height - w.insets[1] - w.insets[3])};
}

DWORD window_style(const WindowState& w) {
  DWORD style = w.frameless ? WS_POPUP | WS_CLIPCHILDREN
                            : WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                  WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
  return w.visible ? style | WS_VISIBLE : style;
}

// The HWND records follow the window: its rectangle, frame and visibility, and each child
// view's host window.
void update_records(WindowState& w) {
  if (w.hwnd == nullptr) {
    return;
  }
  // Every pixel value uses the scale of the display under the current bounds, so a move to another
  // display rescales the records.
  double scale = scale_of(w);
  win32_sim::set_window_rect(w.hwnd, pixel_rect(w.bounds, scale));
  win32_sim::set_frame(w.hwnd, RECT{to_pixels(w.insets[0], scale), to_pixels(w.insets[1], scale),
                                    to_pixels(w.insets[2], scale), to_pixels(w.insets[3], scale)});
  win32_sim::set_visible(w.hwnd, w.visible);
  for (auto& [object, view] : w.children) {
    if (view->browser) {
      browser_hooks().set_host_bounds(*view->browser, pixel_rect(view->bounds, scale),
                                      view->visible);
    }
  }
}

// ---- callbacks ----

// Bounds, activation and fullscreen callbacks: inside the call, or posted (test control).
void view_callback(const std::shared_ptr<WindowState>& w,
                   std::function<void(cef_window_delegate_t*, cef_window_t*)> call) {
  // Direct mode calls the delegate inside the current call; posted mode keeps w and adds a
  // reference on its object so both survive until the task runs, then skips the call if the window
  // has closed or has no delegate.
  if (!view_settings().callbacks_posted) {
    if (w->delegate) {
      call(w->delegate.get(), w->self);
    }
    return;
  }
  post_ui([w, keep = Kept<cef_window_t>::add(w->self), call = std::move(call)] {
    if (w->life != Life::Closed && w->delegate) {
      call(w->delegate.get(), w->self);
    }
  });
}

void try_activate(const std::shared_ptr<WindowState>& w) {
  // A hidden, unfocusable, minimized or closed window never becomes active.
  if (w->visible && w->focusable && !w->minimized && w->life != Life::Closed) {
    set_active(w);
  }
}

void layout_children(WindowState& w) {
  cef_rect_t client = client_area(w);
  // Children fill the client area at origin 0, 0, relative to the client area, whatever bounds
  // were set on them.
  cef_rect_t fill{0, 0, client.width, client.height};
  std::vector<std::shared_ptr<BrowserViewState>> changed;
  for (auto& [object, view] : w.children) {
    if (!same_rect(view->bounds, fill)) {
      view->bounds = fill;
      changed.push_back(view);
    }
  }
  // Delegates are told only after every child's bounds are updated.
  for (const auto& view : changed) {
    if (view->delegate) {
      cef_rect_t bounds = view->bounds;
      call_slot(view_delegate(view->delegate.get()), &cef_view_delegate_t::on_layout_changed,
                "on_layout_changed", rect_text(bounds), give(as_view(view->self)), &bounds);
    }
  }
}

// A window's number in the event log: its index in creation order.
int window_number(const WindowState& w) {
  // The index in all_windows; with records not kept, closed windows may have been pruned, so
  // numbers can shift. -1 when the window is not registered.
  auto windows = all_windows();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].get() == &w) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void log_window_event(const char* event, const WindowState& w) {
  if (event_log_wanted()) {
    const cef_rect_t& r = w.bounds;
    const cef_rect_t c = client_area(w);
    log_event(event, {{"window", window_number(w)},
                      {"bounds", {r.x, r.y, r.width, r.height}},
                      {"client_area", {c.x, c.y, c.width, c.height}}});
  }
}

void log_window_title(const WindowState& w) {
  if (event_log_wanted()) {
    log_event("window_titled", {{"window", window_number(w)}, {"title", to_utf8(w.title)}});
  }
}

void apply_bounds(const std::shared_ptr<WindowState>& w, const cef_rect_t& bounds) {
  // Equal bounds return early, so no layout, record update, log entry or callback follows.
  if (same_rect(w->bounds, bounds)) {
    return;
  }
  w->bounds = bounds;
  // normal_bounds follows only while the window is in its normal state, so restore can go back to
  // it.
  if (!w->maximized && !w->fullscreen && !w->minimized) {
    w->normal_bounds = bounds;
  }
  layout_children(*w);
  update_records(*w);
  log_window_event("window_moved", *w);
  // The callback comes last, after children and records already show the new bounds.
  view_callback(w, [bounds](cef_window_delegate_t* d, cef_window_t* self) {
    call_slot(d, &cef_window_delegate_t::on_window_bounds_changed, "on_window_bounds_changed",
              rect_text(bounds), give(self), &bounds);
  });
}

cef_rect_t work_area_of(const WindowState& w) {
  std::optional<std::size_t> index = display_index_of(w);
  std::vector<DisplaySpec> specs = display_specs();
  // The index check covers a display list that changed between the two calls; the fallback is the
  // window's own bounds.
  return index && *index < specs.size() ? specs[*index].work_area : w.bounds;
}

cef_rect_t display_bounds_of(const WindowState& w) {
  std::optional<std::size_t> index = display_index_of(w);
  std::vector<DisplaySpec> specs = display_specs();
  return index && *index < specs.size() ? specs[*index].bounds : w.bounds;
}

cef_rect_t centred(const cef_rect_t& area, const cef_size_t& size) {
  // Integer halves, and an area smaller than the size gives offsets before the area's origin: area
  // {0, 0, 1920, 1040} and size {800, 600} give {560, 220, 800, 600}.
  return {area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2,
          size.width, size.height};
}

// Declared ahead because set_visibility and the show-state functions call one another.
void set_visibility(const std::shared_ptr<WindowState>& w, bool visible);
void do_maximize(const std::shared_ptr<WindowState>& w);
void do_minimize(const std::shared_ptr<WindowState>& w);
void do_restore(const std::shared_ptr<WindowState>& w);
void do_fullscreen(const std::shared_ptr<WindowState>& w, bool fullscreen);

void set_visibility(const std::shared_ptr<WindowState>& w, bool visible) {
  if (w->visible == visible) {
    return;
  }
  w->visible = visible;
  update_records(*w);
  if (!visible) {
    lose_activation(w);
    return;
  }
  // The initial show state applies only at the first show; later shows keep the current state.
  if (!w->shown_once) {
    w->shown_once = true;
    switch (static_cast<int>(w->initial_show_state)) {
    case CEF_SHOW_STATE_MINIMIZED:
      do_minimize(w);
      break;
    case CEF_SHOW_STATE_MAXIMIZED:
      do_maximize(w);
      break;
    case CEF_SHOW_STATE_FULLSCREEN:
      do_fullscreen(w, true);
      break;
    default:
      break;
    }
  }
  // Activation comes after the show state, so an initial minimized state leaves the window
  // inactive.
  try_activate(w);
}

void do_maximize(const std::shared_ptr<WindowState>& w) {
  if (w->maximized) {
    return;
  }
  // The flags are set before apply_bounds, so the work-area bounds do not overwrite normal_bounds.
  w->minimized = false;
  w->maximized = true;
  apply_bounds(w, work_area_of(*w));
}

void do_minimize(const std::shared_ptr<WindowState>& w) {
  if (w->minimized) {
    return;
  }
  // Minimizing keeps the bounds; only activation is lost.
  w->minimized = true;
  lose_activation(w);
}

void do_restore(const std::shared_ptr<WindowState>& w) {
  if (!w->minimized && !w->maximized && !w->fullscreen) {
    return;
  }
  w->minimized = false;
  w->maximized = false;
  // Flags are cleared first, so apply_bounds takes normal_bounds as the normal size again.
  w->fullscreen = false;
  apply_bounds(w, w->normal_bounds);
}

void do_fullscreen(const std::shared_ptr<WindowState>& w, bool fullscreen) {
  if (w->fullscreen == fullscreen) {
    return;
  }
  // The delegate hears 0 before the state changes and 1 after the new bounds are applied.
  auto transition = [w](int completed) {
    view_callback(w, [completed](cef_window_delegate_t* d, cef_window_t* self) {
      call_slot(d, &cef_window_delegate_t::on_window_fullscreen_transition,
                "on_window_fullscreen_transition", std::to_string(completed), give(self),
                completed);
    });
  };
  transition(0);
  // Set before apply_bounds, so entering fullscreen leaves normal_bounds as it was.
  w->fullscreen = fullscreen;
  apply_bounds(w, fullscreen ? display_bounds_of(*w) : w->normal_bounds);
  transition(1);
}

void forget_active_window() {
  // The active window is forgotten without any activation callback.
  active_window().reset();
}

} // namespace cef_engine
