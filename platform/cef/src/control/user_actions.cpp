// Test control's user actions on a window (posted, UI thread).
#include "control/user_actions.h"
#include "cef_sim/control.h"

#include "core/engine.h"
#include "core/event_log.h"
#include "core/posting.h"
#include "views/registry.h"
#include "views/view_objects.h"
#include "views/window_model.h"

#include <algorithm>
#include <string>

namespace cef_engine {

void user_window_action(cef_window_t* window, const char* action,
                        std::function<void(const std::shared_ptr<WindowState>&)> run) {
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

namespace {

int capability(const std::shared_ptr<WindowState>& w,
               int (*cef_window_delegate_t::*slot)(cef_window_delegate_t*, cef_window_t*),
               const char* name) {
  if (!w->delegate || w->delegate.get()->*slot == nullptr) {
    return 1;
  }
  return call_slot(w->delegate.get(), slot, name, {}, give(w->self));
}

cef_size_t size_limit(const std::shared_ptr<WindowState>& w, bool minimum) {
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
  if (high > 0) {
    value = std::min(value, high);
  }
  return low > 0 ? std::max(value, low) : value;
}

} // namespace

void user_move_window(const std::shared_ptr<WindowState>& w, int x, int y) {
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

} // namespace cef_engine
