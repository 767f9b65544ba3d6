// The view methods windows and browser views share: bounds, visibility, focus, background
// (UI thread).
#include "core/engine.h"
#include "core/geometry.h"
#include "views/browser_hooks.h"
#include "views/browser_view.h"
#include "views/view_objects.h"
#include "views/window_model.h"

namespace cef_engine {
namespace {

// At most one member is set: window for an open window object, view for a browser view; both stay
// null for a closed window or any other object, and every method below then does nothing or
// answers zeros.
struct ViewTarget {
  std::shared_ptr<WindowState> window;
  std::shared_ptr<BrowserViewState> view;
};

ViewTarget view_target(const void* self, std::string_view method, std::string_view arguments = {}) {
  // The UI-thread rule is checked and the call logged with its arguments before the payload's type
  // is tested.
  Payload* payload = enter_method(self, method, ThreadRule::Ui, arguments);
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
    // A browser view holds its window weakly; once that window is freed or closed the view answers
    // null.
    auto w = t.view->window.lock();
    return w && w->life != Life::Closed ? give_answer(w->self) : nullptr;
  }
  return nullptr;
}

cef_rect_t view_get_bounds(cef_view_t* self) {
  ViewTarget t = view_target(self, "get_bounds");
  return t.window ? t.window->bounds : t.view ? t.view->bounds : cef_rect_t{};
}

cef_size_t view_get_size(cef_view_t* self) {
  ViewTarget t = view_target(self, "get_size");
  cef_rect_t b = t.window ? t.window->bounds : t.view ? t.view->bounds : cef_rect_t{};
  return {b.width, b.height};
}

void set_view_bounds(const std::shared_ptr<BrowserViewState>& view, const cef_rect_t& bounds) {
  // Equal bounds return early, so a repeated call neither updates the host nor fires
  // on_layout_changed.
  if (same_rect(view->bounds, bounds)) {
    return;
  }
  view->bounds = bounds;
  auto w = view->window.lock();
  if (view->browser && w) {
    // The host gets the bounds in pixels at the scale of the display under the window, together
    // with the view's current visibility.
    browser_hooks().set_host_bounds(*view->browser, pixel_rect(bounds, scale_of(*w)),
                                    view->visible);
  }
  if (view->delegate) {
    // The delegate is given a local copy, so anything it writes through the pointer leaves
    // view->bounds unchanged.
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

void view_set_size(cef_view_t* self, const cef_size_t* size) {
  // The call is logged, with "null" as its argument, before the null size is recorded as a bad
  // argument.
  ViewTarget t = view_target(self, "set_size", size ? size_text(*size) : "null");
  if (size == nullptr) {
    record(Finding::BadArgument, "set_size", "cef_view_t", "null size");
    return;
  }
  // Keeps the current origin; for an empty target set_target_bounds does nothing.
  cef_rect_t b = target_bounds(t);
  set_target_bounds(t, {b.x, b.y, size->width, size->height});
}

void view_set_position(cef_view_t* self, const cef_point_t* position) {
  ViewTarget t = view_target(
      self, "set_position",
      position ? std::to_string(position->x) + ", " + std::to_string(position->y) : "null");
  if (position == nullptr) {
    record(Finding::BadArgument, "set_position", "cef_view_t", "null position");
    return;
  }
  cef_rect_t b = target_bounds(t);
  set_target_bounds(t, {position->x, position->y, b.width, b.height});
}

void view_set_bounds(cef_view_t* self, const cef_rect_t* bounds) {
  ViewTarget t = view_target(self, "set_bounds", bounds ? rect_text(*bounds) : "null");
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
    // Windows go through set_visibility, which also handles activation and the first show's state.
    set_visibility(t.window, visible != 0);
  } else if (t.view && t.view->visible != (visible != 0)) {
    t.view->visible = visible != 0;
    auto w = t.view->window.lock();
    if (t.view->browser && w) {
      browser_hooks().set_host_bounds(*t.view->browser, pixel_rect(t.view->bounds, scale_of(*w)),
                                      t.view->visible);
    }
  }
}

void view_request_focus(cef_view_t* self) {
  ViewTarget t = view_target(self, "request_focus");
  if (t.window) {
    try_activate(t.window);
  } else if (t.view) {
    // A browser view's focus is handed to focus_browser_view; a window is activated only when
    // try_activate allows it.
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
    // A window that stops being focusable gives up activation at once if it held it; a browser
    // view's flag is only stored.
    if (!t.window->focusable) {
      lose_activation(t.window);
    }
  } else if (t.view) {
    t.view->focusable = focusable != 0;
  }
}

} // namespace

// The order follows the members of cef_view_t after its base; window_table copies this table into
// a window's base.base, which is how these methods reach windows as well as browser views.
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

} // namespace cef_engine
