// Views windows and browser views (UI thread), and the registry of windows and browsers.
#include "control_state.h"
#include "display.h"
#include "engine.h"
#include "engine_strings.h"
#include "event_log.h"
#include "geometry.h"
#include "posting.h"
#include "views_model.h"

#include <win32_sim/control.h>

#include <algorithm>
#include <atomic>

namespace cef_engine {
namespace {

// ---- registry ----

struct Registry {
  std::mutex mutex; // guards the lists; nothing is called out under it
  std::vector<std::shared_ptr<WindowState>> windows;
  std::vector<std::shared_ptr<BrowserState>> browsers;
  // fetch_add hands back the value before the increment, so ids run 1, 2, 3 and so on;
  // reset_views_registry starts them at 1 again.
  std::atomic<int> next_browser_id{1};
};

Registry& registry() {
  // The registry is allocated once and never freed, so it is never destroyed at program exit.
  static auto* instance = new Registry;
  return *instance;
}

// The active window (UI thread).
std::weak_ptr<WindowState>& active_window() {
  static auto* instance = new std::weak_ptr<WindowState>;
  return *instance;
}

// This payload ties a cef_window_t object to its shared state; window_state and view_target
// recover it by payload type.
struct WindowData : Payload {
  std::shared_ptr<WindowState> state;
  explicit WindowData(std::shared_ptr<WindowState> s) : state(std::move(s)) {}
};

struct BrowserViewData : Payload {
  std::shared_ptr<BrowserViewState> state;
  explicit BrowserViewData(std::shared_ptr<BrowserViewState> s) : state(std::move(s)) {}
};

// These casts rely on the view type sitting at offset zero of the larger struct, as window_table's
// t.base.base = kViewSlots shows for windows.
cef_view_delegate_t* view_delegate(cef_window_delegate_t* d) {
  return reinterpret_cast<cef_view_delegate_t*>(d);
}
cef_view_delegate_t* view_delegate(cef_browser_view_delegate_t* d) {
  return reinterpret_cast<cef_view_delegate_t*>(d);
}
cef_view_t* as_view(cef_window_t* w) {
  return reinterpret_cast<cef_view_t*>(w);
}
cef_view_t* as_view(cef_browser_view_t* v) {
  return reinterpret_cast<cef_view_t*>(v);
}

// Used only as log text; {10, 20, 300, 200} becomes "10, 20, 300x200".
std::string rect_text(const cef_rect_t& r) {
  return std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// ---- geometry ----

std::optional<std::size_t> display_index_of(const WindowState& w) {
  // The display with the largest overlap wins, and the earlier one keeps a tie. For example, 100
  // pixels of overlap on display 0 and 5000 on display 1 gives 1. With no overlap at all, best
  // stays 0 and primary_display decides, and that may be empty too.
  std::optional<std::size_t> match;
  std::vector<cef_sim::DisplaySpec> specs = display_specs();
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

// Insets are left, top, right, bottom. Bounds {100, 50, 800, 600} with insets {8, 30, 8, 8} give
// {108, 80, 784, 562}. Width and height never go below zero.
cef_rect_t client_area(const WindowState& w) {
  return {w.bounds.x + w.insets[0], w.bounds.y + w.insets[1],
          std::max(0, w.bounds.width - w.insets[0] - w.insets[2]),
          std::max(0, w.bounds.height - w.insets[1] - w.insets[3])};
}

DWORD window_style(const WindowState& w) {
  // A frameless window gets a bare popup style with no caption or sizing frame.
  DWORD style = w.frameless ? WS_POPUP | WS_CLIPCHILDREN
                            : WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                  WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
  return w.visible ? style | WS_VISIBLE : style;
}

// The HWND records follow the window: its rectangle, frame and visibility, and each child
// view's host window.
void update_records(WindowState& w) {
  // No record exists before make_window_record or after destroy_record, so there is nothing to
  // update.
  if (w.hwnd == nullptr) {
    return;
  }
  // Child views are placed from their own client-relative bounds, using the window's display
  // scale.
  double scale = scale_of(w);
  win32_sim::set_window_rect(w.hwnd, pixel_rect(w.bounds, scale));
  win32_sim::set_frame(w.hwnd, RECT{to_pixels(w.insets[0], scale), to_pixels(w.insets[1], scale),
                                    to_pixels(w.insets[2], scale), to_pixels(w.insets[3], scale)});
  win32_sim::set_visible(w.hwnd, w.visible);
  for (auto& [object, view] : w.children) {
    if (view->browser) {
      set_host_bounds(*view->browser, pixel_rect(view->bounds, scale), view->visible);
    }
  }
}

// ---- callbacks ----

// Bounds, activation and fullscreen callbacks: inside the call, or posted (test control).
void view_callback(const std::shared_ptr<WindowState>& w,
                   std::function<void(cef_window_delegate_t*, cef_window_t*)> call) {
  // When callbacks are not posted, the delegate is called synchronously, inside the method that
  // changed the state.
  if (!view_settings().callbacks_posted) {
    if (w->delegate) {
      call(w->delegate.get(), w->self);
    }
    return;
  }
  // The posted work captures the shared state and a Kept handle on self until it runs. It skips
  // the call if the window has closed by then, so no callback reaches a destroyed window.
  post_ui([w, keep = Kept<cef_window_t>::add(w->self), call = std::move(call)] {
    if (w->life != Life::Closed && w->delegate) {
      call(w->delegate.get(), w->self);
    }
  });
}

void notify_activation(const std::shared_ptr<WindowState>& w, int active) {
  view_callback(w, [active](cef_window_delegate_t* d, cef_window_t* self) {
    call_slot(d, &cef_window_delegate_t::on_window_activation_changed,
              "on_window_activation_changed", std::to_string(active), give(self), active);
  });
}

// The previous window is told 0 before the next is told 1. Passing the already active window
// returns early, so no duplicate notification goes out. An expired weak pointer locks to null and
// counts as no active window.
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

void lose_activation(const std::shared_ptr<WindowState>& w) {
  // Only the active window is cleared; an inactive one leaves activation alone.
  if (active_window().lock() == w) {
    set_active(nullptr);
  }
}

void try_activate(const std::shared_ptr<WindowState>& w) {
  // Hidden, unfocusable, minimized or closed windows refuse activation silently.
  if (w->visible && w->focusable && !w->minimized && w->life != Life::Closed) {
    set_active(w);
  }
}

// Every child is stretched over the whole client area at origin 0, 0. The new bounds are all set
// before any delegate is called, so each on_layout_changed sees final geometry. Children whose
// bounds did not change get no callback.
void layout_children(WindowState& w) {
  cef_rect_t client = client_area(w);
  cef_rect_t fill{0, 0, client.width, client.height};
  std::vector<std::shared_ptr<BrowserViewState>> changed;
  for (auto& [object, view] : w.children) {
    if (!same_rect(view->bounds, fill)) {
      view->bounds = fill;
      changed.push_back(view);
    }
  }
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
  // The number is the window's index in a registry snapshot. Closed windows stay registered, so
  // the numbers stay stable; an unregistered window gives -1.
  auto windows = all_windows();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].get() == &w) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void log_window_event(const char* event, const WindowState& w) {
  // The event is not built at all when no event log is wanted.
  if (event_log_wanted()) {
    const cef_rect_t& r = w.bounds;
    log_event(event, {{"window", window_number(w)}, {"bounds", {r.x, r.y, r.width, r.height}}});
  }
}

// Identical bounds return early, with no layout, record update, log entry or callback. Otherwise
// the steps run in order: children first, then the HWND records, then the log, then the bounds
// callback.
void apply_bounds(const std::shared_ptr<WindowState>& w, const cef_rect_t& bounds) {
  if (same_rect(w->bounds, bounds)) {
    return;
  }
  w->bounds = bounds;
  // normal_bounds only follows moves made in the normal state, so do_restore and leaving
  // fullscreen return to the rectangle from before maximize, minimize or fullscreen.
  if (!w->maximized && !w->fullscreen && !w->minimized) {
    w->normal_bounds = bounds;
  }
  layout_children(*w);
  update_records(*w);
  log_window_event("window_moved", *w);
  view_callback(w, [bounds](cef_window_delegate_t* d, cef_window_t* self) {
    call_slot(d, &cef_window_delegate_t::on_window_bounds_changed, "on_window_bounds_changed",
              rect_text(bounds), give(self), &bounds);
  });
}

cef_rect_t work_area_of(const WindowState& w) {
  std::optional<std::size_t> index = display_index_of(w);
  std::vector<cef_sim::DisplaySpec> specs = display_specs();
  // With no display found, the window's own bounds stand in, so maximize then keeps the current
  // rectangle.
  return index && *index < specs.size() ? specs[*index].work_area : w.bounds;
}

cef_rect_t display_bounds_of(const WindowState& w) {
  std::optional<std::size_t> index = display_index_of(w);
  std::vector<cef_sim::DisplaySpec> specs = display_specs();
  return index && *index < specs.size() ? specs[*index].bounds : w.bounds;
}

// Integer halving: area {0, 0, 1920, 1040} and size {800, 600} give {560, 220, 800, 600}. A size
// larger than the area gives a negative offset.
cef_rect_t centred(const cef_rect_t& area, const cef_size_t& size) {
  return {area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2,
          size.width, size.height};
}

// These are declared ahead because set_visibility and the do_ functions call one another.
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
  // Hiding only updates the record and drops activation; the show-state logic below is never
  // reached.
  if (!visible) {
    lose_activation(w);
    return;
  }
  // The initial show state from get_initial_show_state is applied on the first show only; later
  // shows keep the current state.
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
  // This runs after any initial minimize, so a window first shown minimized does not become
  // active.
  try_activate(w);
}

void do_maximize(const std::shared_ptr<WindowState>& w) {
  if (w->maximized) {
    return;
  }
  w->minimized = false;
  // maximized is set before apply_bounds, so apply_bounds leaves normal_bounds at the pre-maximize
  // rectangle.
  w->maximized = true;
  apply_bounds(w, work_area_of(*w));
}

void do_minimize(const std::shared_ptr<WindowState>& w) {
  if (w->minimized) {
    return;
  }
  // Minimizing changes no bounds and sends no bounds callback; it only drops activation.
  w->minimized = true;
  lose_activation(w);
}

void do_restore(const std::shared_ptr<WindowState>& w) {
  if (!w->minimized && !w->maximized && !w->fullscreen) {
    return;
  }
  // All three flags are cleared before apply_bounds, so normal_bounds is treated as a normal-state
  // rectangle again. If the bounds already equal it, no callback fires.
  w->minimized = false;
  w->maximized = false;
  w->fullscreen = false;
  apply_bounds(w, w->normal_bounds);
}

void do_fullscreen(const std::shared_ptr<WindowState>& w, bool fullscreen) {
  if (w->fullscreen == fullscreen) {
    return;
  }
  auto transition = [w](int completed) {
    view_callback(w, [completed](cef_window_delegate_t* d, cef_window_t* self) {
      call_slot(d, &cef_window_delegate_t::on_window_fullscreen_transition,
                "on_window_fullscreen_transition", std::to_string(completed), give(self),
                completed);
    });
  };
  // The delegate hears 0 before the bounds change and 1 after. When callbacks are posted, both go
  // into the queue in that order around the bounds callback.
  transition(0);
  // The flag is set before apply_bounds, so entering fullscreen does not overwrite normal_bounds.
  w->fullscreen = fullscreen;
  apply_bounds(w, fullscreen ? display_bounds_of(*w) : w->normal_bounds);
  transition(1);
}

// ---- closing ----

LRESULT CALLBACK engine_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void destroy_record(HWND& hwnd) {
  // The handle is cleared before DestroyWindow, so a second call finds null and does nothing.
  if (HWND gone = std::exchange(hwnd, nullptr)) {
    DestroyWindow(gone);
  }
}

// A second call does nothing, because life is already Closed. on_window_destroyed runs while the
// delegate is still held. The delegate, the child views' parent links, the children and the icon
// are let go after that. The keep handle is moved into a local, so it is the last thing dropped
// when the function returns.
void finish_window(const std::shared_ptr<WindowState>& w) {
  if (w->life == Life::Closed) {
    return;
  }
  w->life = Life::Closed;
  lose_activation(w);
  destroy_record(w->hwnd);
  log_window_event("window_closed", *w);
  if (w->delegate) {
    call_slot(w->delegate.get(), &cef_window_delegate_t::on_window_destroyed, "on_window_destroyed",
              {}, give(w->self));
  }
  Held<cef_window_delegate_t> delegate = std::move(w->delegate);
  delegate.reset();
  auto children = std::move(w->children);
  for (auto& [object, view] : children) {
    view->window.reset();
  }
  children.clear();
  w->icon.reset();
  Kept<cef_window_t> keep = std::move(w->keep);
}

// A browser belongs to the window if a child view holds it, or if its host HWND sits under the
// window's HWND. Each browser's mutex is held while its life and host are read, and closed
// browsers are skipped.
std::vector<std::shared_ptr<BrowserState>> browsers_in(const WindowState& w) {
  std::vector<std::shared_ptr<BrowserState>> found;
  for (const auto& b : all_browsers()) {
    std::lock_guard lock(b->mutex);
    if (b->life == Life::Closed) {
      continue;
    }
    bool in_view = false;
    for (const auto& [object, view] : w.children) {
      in_view = in_view || view->browser == b;
    }
    if (in_view ||
        (w.hwnd != nullptr && b->host_window != nullptr && hwnd_inside(b->host_window, w.hwnd))) {
      found.push_back(b);
    }
  }
  return found;
}

void maybe_finish(const std::shared_ptr<WindowState>& w) {
  // The window finishes only after on_window_closing has run and every awaited browser has
  // reported through browser_closed. finish_window is posted rather than called, so it runs from
  // the queue.
  if (w->life == Life::Closing && w->closing_announced && w->awaited.empty()) {
    post_ui([w] { finish_window(w); });
  }
}

void begin_closing(const std::shared_ptr<WindowState>& w) {
  // Closing is set at once, so repeated close calls return early in close_window before the posted
  // work runs.
  w->life = Life::Closing;
  post_ui([w] {
    if (w->delegate) {
      call_slot(w->delegate.get(), &cef_window_delegate_t::on_window_closing, "on_window_closing",
                {}, give(w->self));
    }
    w->closing_announced = true;
    // With no browsers found, awaited is empty and maybe_finish posts finish_window straight away.
    w->awaited = browsers_in(*w);
    for (const auto& b : w->awaited) {
      start_browser_close(b);
    }
    maybe_finish(w);
  });
}

// ---- the window's methods ----

std::shared_ptr<WindowState> open_window(const void* self, std::string_view method,
                                         std::string arguments = {}) {
  auto* data = enter<WindowData>(self, method, ThreadRule::Ui, std::move(arguments));
  // A closed window is treated like a rejected call: the method does nothing and queries answer 0
  // or null.
  if (data == nullptr || data->state->life == Life::Closed) {
    return nullptr;
  }
  return data->state;
}

void window_show(cef_window_t* self) {
  if (auto w = open_window(self, "show")) {
    set_visibility(w, true);
  }
}
void window_hide(cef_window_t* self) {
  if (auto w = open_window(self, "hide")) {
    set_visibility(w, false);
  }
}
void window_close(cef_window_t* self) {
  if (auto w = open_window(self, "close")) {
    close_window(w);
  }
}
void window_activate(cef_window_t* self) {
  if (auto w = open_window(self, "activate")) {
    try_activate(w);
  }
}
void window_center_window(cef_window_t* self, const cef_size_t* size) {
  auto w = open_window(self, "center_window");
  if (!w) {
    return;
  }
  // A null size is recorded as a bad argument and leaves the bounds unchanged.
  if (size == nullptr) {
    record(Finding::BadArgument, "center_window", "cef_window_t", "null size");
    return;
  }
  apply_bounds(w, centred(work_area_of(*w), *size));
}
void window_maximize(cef_window_t* self) {
  if (auto w = open_window(self, "maximize")) {
    do_maximize(w);
  }
}
void window_minimize(cef_window_t* self) {
  if (auto w = open_window(self, "minimize")) {
    do_minimize(w);
  }
}
void window_restore(cef_window_t* self) {
  if (auto w = open_window(self, "restore")) {
    do_restore(w);
  }
}
void window_set_fullscreen(cef_window_t* self, int fullscreen) {
  if (auto w = open_window(self, "set_fullscreen", std::to_string(fullscreen))) {
    do_fullscreen(w, fullscreen != 0);
  }
}
int window_is_fullscreen(cef_window_t* self) {
  auto w = open_window(self, "is_fullscreen");
  // These queries give 0 for a closed or rejected window, and 0 or 1 otherwise.
  return w && w->fullscreen;
}
int window_is_minimized(cef_window_t* self) {
  auto w = open_window(self, "is_minimized");
  return w && w->minimized;
}
int window_is_maximized(cef_window_t* self) {
  auto w = open_window(self, "is_maximized");
  return w && w->maximized;
}
int window_is_active(cef_window_t* self) {
  auto w = open_window(self, "is_active");
  return w && w->active;
}
void window_set_always_on_top(cef_window_t* self, int on_top) {
  if (auto w = open_window(self, "set_always_on_top", std::to_string(on_top))) {
    w->always_on_top = on_top != 0;
  }
}
int window_is_always_on_top(cef_window_t* self) {
  auto w = open_window(self, "is_always_on_top");
  return w && w->always_on_top;
}
void window_set_title(cef_window_t* self, const cef_string_t* title) {
  if (auto w = open_window(self, "set_title")) {
    w->title = read_string(title);
  }
}
cef_string_userfree_t window_get_title(cef_window_t* self) {
  auto w = open_window(self, "get_title");
  // A fresh userfree string is made on each call; a closed window gives null.
  return w ? new_userfree(w->title) : nullptr;
}
void window_set_window_app_icon(cef_window_t* self, cef_image_t* image) {
  auto w = open_window(self, "set_window_app_icon");
  Kept<cef_image_t> next;
  // The image argument is taken over even when the window is closed. A null image leaves next
  // empty, which clears the icon on an open window.
  if (image != nullptr && take_over_argument(image, "set_window_app_icon")) {
    next = Kept<cef_image_t>::adopt(image);
  }
  if (w) {
    w->icon = std::move(next);
  }
}
cef_display_t* window_get_display(cef_window_t* self) {
  auto w = open_window(self, "get_display");
  if (!w) {
    return nullptr;
  }
  std::optional<std::size_t> index = display_index_of(*w);
  // A window over no display, with no primary display, gets null.
  return index ? display_object(*index) : nullptr;
}
cef_window_handle_t window_get_window_handle(cef_window_t* self) {
  auto w = open_window(self, "get_window_handle");
  return w ? w->hwnd : nullptr;
}

// ---- view methods, for windows and browser views ----

struct ViewTarget {
  std::shared_ptr<WindowState> window;
  std::shared_ptr<BrowserViewState> view;
};

// The payload type decides the target: windows or browser views, and anything else gives an empty
// target whose methods do nothing. A closed window gives an empty target, but a browser view is
// returned even after its window has closed.
ViewTarget view_target(const void* self, std::string_view method, std::string arguments = {}) {
  Payload* payload = enter_method(self, method, ThreadRule::Ui, std::move(arguments));
  if (auto* w = dynamic_cast<WindowData*>(payload)) {
    return w->state->life == Life::Closed ? ViewTarget{} : ViewTarget{w->state, nullptr};
  }
  if (auto* v = dynamic_cast<BrowserViewData*>(payload)) {
    return {nullptr, v->state};
  }
  return {};
}

cef_window_t* view_get_window(cef_view_t* self) {
  ViewTarget t = view_target(self, "get_window");
  if (t.window) {
    return give_answer(t.window->self);
  }
  if (t.view) {
    auto w = t.view->window.lock();
    // A view that was never added, or whose window closed, reports no window.
    return w && w->life != Life::Closed ? give_answer(w->self) : nullptr;
  }
  return nullptr;
}

cef_rect_t view_get_bounds(cef_view_t* self) {
  ViewTarget t = view_target(self, "get_bounds");
  // An empty target reports a zero rectangle.
  return t.window ? t.window->bounds : t.view ? t.view->bounds : cef_rect_t{};
}

cef_size_t view_get_size(cef_view_t* self) {
  ViewTarget t = view_target(self, "get_size");
  cef_rect_t b = t.window ? t.window->bounds : t.view ? t.view->bounds : cef_rect_t{};
  return {b.width, b.height};
}

// The host bounds need the parent window's scale, so a view not yet added only stores its bounds.
// The delegate is told about any change either way.
void set_view_bounds(const std::shared_ptr<BrowserViewState>& view, const cef_rect_t& bounds) {
  if (same_rect(view->bounds, bounds)) {
    return;
  }
  view->bounds = bounds;
  auto w = view->window.lock();
  if (view->browser && w) {
    set_host_bounds(*view->browser, pixel_rect(bounds, scale_of(*w)), view->visible);
  }
  if (view->delegate) {
    cef_rect_t b = bounds;
    call_slot(view_delegate(view->delegate.get()), &cef_view_delegate_t::on_layout_changed,
              "on_layout_changed", rect_text(b), give(as_view(view->self)), &b);
  }
}

void set_target_bounds(const ViewTarget& t, const cef_rect_t& bounds) {
  if (t.window) {
    apply_bounds(t.window, bounds);
  } else if (t.view) {
    set_view_bounds(t.view, bounds);
  }
}

cef_rect_t target_bounds(const ViewTarget& t) {
  return t.window ? t.window->bounds : t.view ? t.view->bounds : cef_rect_t{};
}

// Only the size changes; the position is kept. A null size is recorded even when the target is
// empty.
void view_set_size(cef_view_t* self, const cef_size_t* size) {
  ViewTarget t = view_target(self, "set_size");
  if (size == nullptr) {
    record(Finding::BadArgument, "set_size", "cef_view_t", "null size");
    return;
  }
  cef_rect_t b = target_bounds(t);
  set_target_bounds(t, {b.x, b.y, size->width, size->height});
}

void view_set_position(cef_view_t* self, const cef_point_t* position) {
  ViewTarget t = view_target(self, "set_position");
  if (position == nullptr) {
    record(Finding::BadArgument, "set_position", "cef_view_t", "null position");
    return;
  }
  cef_rect_t b = target_bounds(t);
  // Only the position changes; the width and height are kept.
  set_target_bounds(t, {position->x, position->y, b.width, b.height});
}

void view_set_bounds(cef_view_t* self, const cef_rect_t* bounds) {
  ViewTarget t = view_target(self, "set_bounds");
  if (bounds == nullptr) {
    record(Finding::BadArgument, "set_bounds", "cef_view_t", "null bounds");
    return;
  }
  set_target_bounds(t, *bounds);
}

int view_is_visible(cef_view_t* self) {
  ViewTarget t = view_target(self, "is_visible");
  return t.window ? t.window->visible : t.view ? t.view->visible : 0;
}

void view_set_visible(cef_view_t* self, int visible) {
  ViewTarget t = view_target(self, "set_visible", std::to_string(visible));
  if (t.window) {
    set_visibility(t.window, visible != 0);
  } else if (t.view && t.view->visible != (visible != 0)) {
    t.view->visible = visible != 0;
    auto w = t.view->window.lock();
    if (t.view->browser && w) {
      set_host_bounds(*t.view->browser, pixel_rect(t.view->bounds, scale_of(*w)), t.view->visible);
    }
  }
}

// The browser view that has focus (UI thread).
std::weak_ptr<BrowserViewState>& focused_view() {
  // Like active_window, this is a never-freed weak pointer; it is cleared at shutdown by
  // destroy_open_views_and_browsers.
  static auto* instance = new std::weak_ptr<BrowserViewState>;
  return *instance;
}

void view_request_focus(cef_view_t* self) {
  ViewTarget t = view_target(self, "request_focus");
  if (t.window) {
    // For a window, a focus request means activation; for a browser view, it moves focus between
    // browser views.
    try_activate(t.window);
  } else if (t.view) {
    focus_browser_view(t.view);
  }
}

void view_set_background_color(cef_view_t* self, cef_color_t color) {
  ViewTarget t = view_target(self, "set_background_color", std::to_string(color));
  if (t.window) {
    t.window->background = color;
  } else if (t.view) {
    t.view->background = color;
  }
}

void view_set_focusable(cef_view_t* self, int focusable) {
  ViewTarget t = view_target(self, "set_focusable", std::to_string(focusable));
  if (t.window) {
    t.window->focusable = focusable != 0;
    // A window made unfocusable also loses activation at once, if it held it.
    if (!t.window->focusable) {
      lose_activation(t.window);
    }
  } else if (t.view) {
    t.view->focusable = focusable != 0;
  }
}

// Aggregate initialisation fills cef_view_t members in declaration order, so these entries must
// keep that order. The leading {} is the base struct.
constexpr cef_view_t kViewSlots = {{},
                                   &view_get_window,
                                   &view_get_size,
                                   &view_set_size,
                                   &view_set_position,
                                   &view_get_bounds,
                                   &view_set_bounds,
                                   &view_is_visible,
                                   &view_set_visible,
                                   &view_request_focus,
                                   &view_set_background_color,
                                   &view_set_focusable};

// ---- add_child_view ----

void panel_add_child_view(cef_panel_t* self, cef_view_t* view) {
  const char* fn = "add_child_view";
  // Only a browser view with no parent and no browser yet can be added. On rejection, the view
  // argument is still taken over and dropped. A BadArgument finding is recorded only when the
  // window itself was usable.
  auto w = open_window(self, fn);
  auto* child = payload_if<BrowserViewData>(view);
  bool usable = child != nullptr && child->state->window.expired() && !child->state->browser;
  if (w == nullptr || !usable) {
    if (w != nullptr) {
      record(Finding::BadArgument, fn, "cef_window_t",
             child ? "the view already has a parent" : "not a browser view");
    }
    if (view != nullptr && take_over_argument(view, fn)) {
      drop_internal(view);
    }
    return;
  }
  if (!take_over_argument(view, fn)) {
    return;
  }
  std::shared_ptr<BrowserViewState> v = child->state;
  // The window's child list holds its own Kept handle on the view object, next to the shared
  // state.
  w->children.emplace_back(Kept<cef_browser_view_t>::adopt(v->self), v);
  v->window = w;
  cef_rect_t client = client_area(*w);
  // A new child fills the client area at origin 0, 0, the same rule layout_children applies later.
  v->bounds = {0, 0, client.width, client.height};
  cef_view_t* view_self = as_view(v->self);
  cef_view_delegate_t* vd = v->delegate ? view_delegate(v->delegate.get()) : nullptr;
  // The callbacks run in this order: the view's parent and window changes, the window's child
  // change, then the view's preferred size and layout.
  if (vd) {
    call_slot(vd, &cef_view_delegate_t::on_parent_view_changed, "on_parent_view_changed", "1",
              give(view_self), 1, give(as_view(w->self)));
    call_slot(vd, &cef_view_delegate_t::on_window_changed, "on_window_changed", "1",
              give(view_self), 1);
  }
  if (w->delegate) {
    call_slot(view_delegate(w->delegate.get()), &cef_view_delegate_t::on_child_view_changed,
              "on_child_view_changed", "1", give(as_view(w->self)), 1, give(view_self));
  }
  if (vd) {
    call_slot(vd, &cef_view_delegate_t::get_preferred_size, "get_preferred_size", {},
              give(view_self));
    cef_rect_t bounds = v->bounds;
    call_slot(vd, &cef_view_delegate_t::on_layout_changed, "on_layout_changed", rect_text(bounds),
              give(view_self), &bounds);
  }
  // The browser is created only once, and only while the window is not closed.
  if (!v->browser && w->life != Life::Closed) {
    create_view_browser(v, *w);
  }
}

// ---- the tables ----

cef_window_t window_table() {
  // Unset members stay null from value initialisation; each caller builds this once into a
  // function-local static.
  cef_window_t t{};
  t.base.base = kViewSlots;
  t.base.add_child_view = &panel_add_child_view;
  t.show = &window_show;
  t.hide = &window_hide;
  t.close = &window_close;
  t.activate = &window_activate;
  t.center_window = &window_center_window;
  t.maximize = &window_maximize;
  t.minimize = &window_minimize;
  t.restore = &window_restore;
  t.set_fullscreen = &window_set_fullscreen;
  t.is_fullscreen = &window_is_fullscreen;
  t.is_minimized = &window_is_minimized;
  t.is_maximized = &window_is_maximized;
  t.is_active = &window_is_active;
  t.set_always_on_top = &window_set_always_on_top;
  t.is_always_on_top = &window_is_always_on_top;
  t.set_title = &window_set_title;
  t.get_title = &window_get_title;
  t.set_window_app_icon = &window_set_window_app_icon;
  t.get_display = &window_get_display;
  t.get_window_handle = &window_get_window_handle;
  return t;
}

cef_browser_t* browser_view_get_browser(cef_browser_view_t* self) {
  auto* data = enter<BrowserViewData>(self, "get_browser", ThreadRule::Ui);
  if (data == nullptr || !data->state->browser) {
    return nullptr;
  }
  std::shared_ptr<BrowserState> b = data->state->browser;
  // The browser's mutex is held while life is read, so a browser closing on another thread is
  // reported as null.
  std::lock_guard lock(b->mutex);
  return b->life == Life::Closed ? nullptr : give_answer(b->browser);
}

constexpr cef_browser_view_t kBrowserViewTable = {kViewSlots, &browser_view_get_browser};

// ---- creation ----

} // namespace

// The phase must be Running and the caller must be on the UI thread. A failure records
// UseAfterShutdown, Misuse or WrongThread and returns false.
bool enter_ui_function(const char* fn) {
  log_call(fn);
  Phase phase = engine_phase();
  if (phase != Phase::Running) {
    record(phase == Phase::ShutDown ? Finding::UseAfterShutdown : Finding::Misuse, fn, "",
           phase == Phase::ShutDown ? "called after cef_shutdown" : "called before cef_initialize");
    return false;
  }
  if (!on_ui_thread()) {
    record(Finding::WrongThread, fn, "", "UI function called on another thread");
    return false;
  }
  return true;
}

namespace {

// The creation queries of cef_window_create_top_level, in their order.
void ask_creation_queries(const std::shared_ptr<WindowState>& w) {
  // The delegate is queried in the order cef_window_create_top_level uses. Only is_frameless,
  // get_initial_bounds and get_initial_show_state feed the window's state; the other answers only
  // show up in the call log.
  cef_window_delegate_t* d = w->delegate.get();
  cef_window_t* self = w->self;
  call_slot(d, &cef_window_delegate_t::get_window_runtime_style, "get_window_runtime_style", {});
  cef_linux_window_properties_t properties{};
  if (call_slot(d, &cef_window_delegate_t::get_linux_window_properties,
                "get_linux_window_properties", {}, give(self), &properties) == 1) {
    log_call("window properties", read_utf8(&properties.app_id));
  }
  // The app id string is cleared whether or not the slot returned 1.
  cef_string_utf16_clear(&properties.app_id);
  int is_menu = 0;
  int can_activate_menu = 0;
  cef_window_t* parent =
      call_slot(d, &cef_window_delegate_t::get_parent_window, "get_parent_window", {}, give(self),
                &is_menu, &can_activate_menu);
  if (parent != nullptr && take_over_argument(parent, "get_parent_window")) {
    drop_internal(parent); // recorded in the call log, not used
  }
  call_slot(d, &cef_window_delegate_t::is_window_modal_dialog, "is_window_modal_dialog", {},
            give(self));
  w->frameless =
      call_slot(d, &cef_window_delegate_t::is_frameless, "is_frameless", {}, give(self)) == 1;
  call_slot(d, &cef_window_delegate_t::with_standard_window_buttons, "with_standard_window_buttons",
            {}, give(self));
  float titlebar_height = 0;
  call_slot(d, &cef_window_delegate_t::get_titlebar_height, "get_titlebar_height", {}, give(self),
            &titlebar_height);
  call_slot(d, &cef_window_delegate_t::can_resize, "can_resize", {}, give(self));
  call_slot(d, &cef_window_delegate_t::can_maximize, "can_maximize", {}, give(self));
  call_slot(d, &cef_window_delegate_t::can_minimize, "can_minimize", {}, give(self));
  call_slot(d, &cef_window_delegate_t::accepts_first_mouse, "accepts_first_mouse", {}, give(self));
  cef_rect_t initial = call_slot(d, &cef_window_delegate_t::get_initial_bounds,
                                 "get_initial_bounds", {}, give(self));
  w->initial_show_state = call_slot(d, &cef_window_delegate_t::get_initial_show_state,
                                    "get_initial_show_state", {}, give(self));
  cef_view_delegate_t* vd = view_delegate(d);
  call_slot(vd, &cef_view_delegate_t::get_preferred_size, "get_preferred_size", {},
            give(as_view(self)));
  call_slot(vd, &cef_view_delegate_t::get_minimum_size, "get_minimum_size", {},
            give(as_view(self)));
  call_slot(vd, &cef_view_delegate_t::get_maximum_size, "get_maximum_size", {},
            give(as_view(self)));

  // A zero or negative initial size falls back to 800x600 centred on the primary work area.
  // Without a primary display, that is {0, 0, 800, 600}.
  if (initial.width <= 0 || initial.height <= 0) {
    std::optional<std::size_t> primary = primary_display();
    std::vector<cef_sim::DisplaySpec> specs = display_specs();
    cef_rect_t area = primary ? specs[*primary].work_area : cef_rect_t{0, 0, 800, 600};
    initial = centred(area, {800, 600});
  }
  w->bounds = initial;
  w->normal_bounds = initial;
}

void make_window_record(const std::shared_ptr<WindowState>& w) {
  // Only framed windows take insets from the view settings; frameless ones keep the insets they
  // had, which sets their client area.
  if (!w->frameless) {
    ViewSettings settings = view_settings();
    w->insets[0] = settings.inset_left;
    w->insets[1] = settings.inset_top;
    w->insets[2] = settings.inset_right;
    w->insets[3] = settings.inset_bottom;
  }
  win32_sim::WindowSpec spec;
  spec.style = window_style(*w);
  spec.rect = pixel_rect(w->bounds, scale_of(*w));
  spec.procedure = &engine_window_procedure;
  spec.kind = "engine-window";
  // Insets and style are settled before the record is made. update_records then pushes the frame
  // and the child hosts.
  w->hwnd = win32_sim::create_window(spec);
  update_records(*w);
}

} // namespace

void focus_browser_view(const std::shared_ptr<BrowserViewState>& view) {
  // Blur goes to the old view before focus goes to the new one. The same view again does nothing,
  // and a null view only blurs the old one.
  std::shared_ptr<BrowserViewState> previous = focused_view().lock();
  if (previous == view) {
    return;
  }
  focused_view() = view;
  if (previous && previous->delegate) {
    call_slot(view_delegate(previous->delegate.get()), &cef_view_delegate_t::on_blur, "on_blur", {},
              give(as_view(previous->self)));
  }
  if (view && view->delegate) {
    call_slot(view_delegate(view->delegate.get()), &cef_view_delegate_t::on_focus, "on_focus", {},
              give(as_view(view->self)));
  }
}

std::shared_ptr<WindowState> window_of(const BrowserState& browser) {
  return browser.view ? browser.view->window.lock() : nullptr;
}

void register_window(std::shared_ptr<WindowState> window) {
  // Windows and browsers are never removed on close; they stay listed until reset_views_registry.
  std::lock_guard lock(registry().mutex);
  registry().windows.push_back(std::move(window));
}

void register_browser(std::shared_ptr<BrowserState> browser) {
  std::lock_guard lock(registry().mutex);
  registry().browsers.push_back(std::move(browser));
}

std::vector<std::shared_ptr<WindowState>> all_windows() {
  std::lock_guard lock(registry().mutex);
  // Copies are returned, so callers walk the list and call out without holding the registry mutex.
  return registry().windows;
}

std::vector<std::shared_ptr<BrowserState>> all_browsers() {
  std::lock_guard lock(registry().mutex);
  return registry().browsers;
}

std::shared_ptr<WindowState> window_state(cef_window_t* window) {
  auto* data = payload_if<WindowData>(window);
  return data ? data->state : nullptr;
}

int next_browser_id() {
  return registry().next_browser_id.fetch_add(1);
}

bool post_ui(std::function<void()> work) {
  return post_engine_work(Target::Ui, std::move(work));
}

bool hwnd_inside(HWND child, HWND ancestor) {
  // The walk follows parent links from win32_sim snapshots. The child itself counts as inside, and
  // a handle win32_sim does not know ends the walk with false.
  for (HWND at = child; at != nullptr;) {
    if (at == ancestor) {
      return true;
    }
    std::optional<win32_sim::WindowSnapshot> snapshot = win32_sim::window(at);
    at = snapshot ? snapshot->parent : nullptr;
  }
  return false;
}

void close_window(const std::shared_ptr<WindowState>& w) {
  // Closing and Closed windows ignore further close requests.
  if (w->life != Life::Open) {
    return;
  }
  // Without a delegate, closing is allowed.
  int allowed = 1;
  if (w->delegate) {
    allowed = call_slot(w->delegate.get(), &cef_window_delegate_t::can_close, "can_close", {},
                        give(w->self));
  }
  // life is checked again because can_close runs delegate code that may have started closing the
  // window already.
  if (allowed == 1 && w->life == Life::Open) {
    begin_closing(w);
  }
}

void browser_closed(const std::shared_ptr<BrowserState>& browser) {
  // Each window waiting on this browser drops it and checks whether it can now finish.
  for (const auto& w : all_windows()) {
    auto& awaited = w->awaited;
    auto it = std::find(awaited.begin(), awaited.end(), browser);
    if (it != awaited.end()) {
      awaited.erase(it);
      maybe_finish(w);
    }
  }
}

// Shutdown teardown: open windows and browsers are closed with no delegate callbacks. For example,
// one open window plus one non-standalone browser counts 2 in the finding.
void destroy_open_views_and_browsers() {
  std::size_t open = 0;
  for (const auto& w : all_windows()) {
    if (w->life == Life::Closed) {
      continue;
    }
    ++open;
    w->life = Life::Closed;
    destroy_record(w->hwnd);
    w->delegate.reset();
    for (auto& [object, view] : w->children) {
      view->window.reset();
    }
    w->children.clear();
    w->icon.reset();
    w->awaited.clear();
    w->keep.reset();
  }
  for (const auto& b : all_browsers()) {
    HWND host = nullptr;
    {
      std::lock_guard lock(b->mutex);
      if (b->life == Life::Closed) {
        continue;
      }
      b->life = Life::Closed;
      // The host handle is taken under the browser's mutex, but DestroyWindow runs after the lock
      // is released.
      host = std::exchange(b->host_window, nullptr);
    }
    open += b->standalone ? 0 : 1;
    if (host != nullptr) {
      DestroyWindow(host);
    }
    release_browser_objects(b);
  }
  if (open > 0) {
    record(Finding::ShutdownWithOpenBrowsers, "cef_shutdown", "",
           std::to_string(open) + " windows and browsers still open, destroyed without callbacks");
  }
  // Activation and focus are cleared last, so no stale weak pointer points at torn-down state.
  active_window().reset();
  focused_view().reset();
}

void reset_views_registry() {
  // Only the lists and the id counter are reset; active and focused pointers are left as they are.
  std::lock_guard lock(registry().mutex);
  registry().windows.clear();
  registry().browsers.clear();
  registry().next_browser_id = 1;
}

void user_window_action(cef_window_t* window, const char* action,
                        std::function<void(const std::shared_ptr<WindowState>&)> run) {
  // An unknown window is recorded at once. A known one has its action posted, and the action runs
  // only if the window is still Open when the queue reaches it.
  std::shared_ptr<WindowState> w = window_state(window);
  log_call(std::string("cef_sim::") + action);
  if (!w) {
    record(Finding::BadArgument, action, "cef_window_t", "not a window");
    return;
  }
  post_ui([w, action, run = std::move(run)] {
    if (w->life == Life::Open) {
      log_event("user", {{"action", action}, {"window", window_number(*w)}});
      run(w);
    }
  });
}

// The user's actions, asked of the delegate as a real window manager would.
int capability(const std::shared_ptr<WindowState>& w,
               int (*cef_window_delegate_t::*slot)(cef_window_delegate_t*, cef_window_t*),
               const char* name) {
  // A missing delegate or an unset slot counts as permission, the value 1.
  if (!w->delegate || w->delegate.get()->*slot == nullptr) {
    return 1;
  }
  return call_slot(w->delegate.get(), slot, name, {}, give(w->self));
}

cef_size_t size_limit(const std::shared_ptr<WindowState>& w, bool minimum) {
  // Without a delegate there are no limits; clamp_side treats 0 as no limit.
  if (!w->delegate) {
    return {0, 0};
  }
  cef_view_delegate_t* vd = view_delegate(w->delegate.get());
  return minimum ? call_slot(vd, &cef_view_delegate_t::get_minimum_size, "get_minimum_size", {},
                             give(as_view(w->self)))
                 : call_slot(vd, &cef_view_delegate_t::get_maximum_size, "get_maximum_size", {},
                             give(as_view(w->self)));
}

int clamp_side(int value, int low, int high) {
  // A side is capped only by a positive high and raised only by a positive low, and low wins if
  // the two cross. For example, 50 with low 100 gives 100, and 2000 with high 1600 gives 1600.
  if (high > 0) {
    value = std::min(value, high);
  }
  return low > 0 ? std::max(value, low) : value;
}

void user_move_window(const std::shared_ptr<WindowState>& w, int x, int y) {
  // A user move asks the delegate nothing and keeps the current size.
  apply_bounds(w, {x, y, w->bounds.width, w->bounds.height});
}

void user_resize_window(const std::shared_ptr<WindowState>& w, int width, int height) {
  if (capability(w, &cef_window_delegate_t::can_resize, "can_resize") != 1) {
    return;
  }
  cef_size_t low = size_limit(w, true);
  cef_size_t high = size_limit(w, false);
  apply_bounds(w, {w->bounds.x, w->bounds.y, clamp_side(width, low.width, high.width),
                   clamp_side(height, low.height, high.height)});
}

void user_maximize_window(const std::shared_ptr<WindowState>& w) {
  if (capability(w, &cef_window_delegate_t::can_maximize, "can_maximize") == 1) {
    do_maximize(w);
  }
}

void user_minimize_window(const std::shared_ptr<WindowState>& w) {
  if (capability(w, &cef_window_delegate_t::can_minimize, "can_minimize") == 1) {
    do_minimize(w);
  }
}

void user_restore_window(const std::shared_ptr<WindowState>& w) {
  do_restore(w);
}

void user_activate_window(const std::shared_ptr<WindowState>& w) {
  try_activate(w);
}

std::vector<cef_sim::WindowInfo> window_infos() {
  std::vector<cef_sim::WindowInfo> infos;
  // Closed and closing windows are listed too, marked by the closing and closed flags. display is
  // -1 when none matches, and a child view without a browser reports id 0.
  for (const auto& w : all_windows()) {
    cef_sim::WindowInfo info;
    info.handle = w->hwnd;
    info.bounds = w->bounds;
    info.client_area = client_area(*w);
    std::optional<std::size_t> display = display_index_of(*w);
    info.display = display ? static_cast<int>(*display) : -1;
    info.visible = w->visible;
    info.active = w->active;
    info.minimized = w->minimized;
    info.maximized = w->maximized;
    info.fullscreen = w->fullscreen;
    info.always_on_top = w->always_on_top;
    info.focusable = w->focusable;
    info.frameless = w->frameless;
    info.title = to_utf8(w->title);
    if (std::optional<cef_sim::ImageInfo> icon = image_info_of(w->icon.get())) {
      for (const auto& rep : icon->representations) {
        info.icon_scales.push_back(rep.scale);
      }
    }
    info.background = w->background;
    for (const auto& [object, view] : w->children) {
      info.child_browsers.push_back(view->browser ? view->browser->id : 0);
    }
    info.closing = w->life == Life::Closing;
    info.closed = w->life == Life::Closed;
    infos.push_back(std::move(info));
  }
  return infos;
}

cef_window_t* create_top_level_window(cef_window_delegate_t* delegate) {
  const char* fn = "cef_window_create_top_level";
  if (!enter_ui_function(fn)) {
    // The delegate is taken over even when the call is rejected, so the caller's reference is
    // consumed either way.
    Held<cef_window_delegate_t>::take_over(delegate, fn);
    return nullptr;
  }
  if (delegate == nullptr) {
    record(Finding::BadArgument, fn, "", "null delegate");
    return nullptr;
  }
  Held<cef_window_delegate_t> held = Held<cef_window_delegate_t>::take_over(delegate, fn);
  // An injected failure returns null after the take-over; held then goes out of scope with the
  // delegate.
  if (consume(Injection::WindowCreate)) {
    return nullptr;
  }
  auto w = std::make_shared<WindowState>();
  w->delegate = std::move(held);
  static const cef_window_t kTable = window_table();
  w->self = make_object("cef_window_t", kTable, WindowData(w), Owner::Engine);
  // keep holds the engine's handle on self until finish_window or shutdown drops it.
  w->keep = Kept<cef_window_t>::adopt(w->self);
  // The window is registered before the creation queries, so window_number works for events logged
  // during creation.
  register_window(w);
  ask_creation_queries(w);
  make_window_record(w);
  log_window_event("window_created", *w);
  // on_window_created comes only after the HWND record exists and the bounds are set.
  call_slot(w->delegate.get(), &cef_window_delegate_t::on_window_created, "on_window_created", {},
            give(w->self));
  return give_answer(w->self);
}

std::shared_ptr<BrowserState> browser_state_of_view(cef_browser_view_t* view) {
  auto* data = payload_if<BrowserViewData>(view);
  return data ? data->state->browser : nullptr;
}

void show_in_engine_window(cef_browser_view_t* view) {
  auto w = std::make_shared<WindowState>();
  // This window has no delegate, so every callback and capability check takes its default path. It
  // gets fixed 800x600 bounds centred on the primary work area.
  w->engine_owned = true;
  static const cef_window_t kTable = window_table();
  w->self = make_object("cef_window_t", kTable, WindowData(w), Owner::Engine);
  w->keep = Kept<cef_window_t>::adopt(w->self);
  register_window(w);
  std::optional<std::size_t> primary = primary_display();
  std::vector<cef_sim::DisplaySpec> specs = display_specs();
  cef_rect_t area = primary ? specs[*primary].work_area : cef_rect_t{0, 0, 800, 600};
  w->bounds = centred(area, {800, 600});
  w->normal_bounds = w->bounds;
  make_window_record(w);
  log_window_event("window_created", *w);
  // Adding the view goes through the normal add_child_view path, which also creates the browser,
  // before the window is shown.
  panel_add_child_view(&w->self->base, as_view(view));
  set_visibility(w, true);
}

cef_browser_view_t* create_browser_view(BrowserParams params,
                                        Held<cef_browser_view_delegate_t> delegate) {
  auto v = std::make_shared<BrowserViewState>();
  v->delegate = std::move(delegate);
  v->params = std::move(params);
  // The runtime owns the browser view object. It has no window or browser until it is added to a
  // window.
  v->self =
      make_object("cef_browser_view_t", kBrowserViewTable, BrowserViewData(v), Owner::Runtime);
  return v->self;
}

} // namespace cef_engine
