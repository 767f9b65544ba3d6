// What the user's own actions on a Views window do, asked of its delegate (UI thread).
#include "views/user_window.h"

#include "views/view_objects.h"
#include "views/window_model.h"

#include <algorithm>

namespace cef_engine {

namespace {

// Answers 1 when the window has no delegate or the delegate leaves the slot null; otherwise the
// delegate's own answer, which callers compare with 1 exactly, so any other value, nonzero or not,
// refuses the action.
int user_window_capability(const std::shared_ptr<WindowState>& w,
                           int (*cef_window_delegate_t::*slot)(cef_window_delegate_t*,
                                                               cef_window_t*),
                           const char* name) {
  if (!w->delegate || w->delegate.get()->*slot == nullptr) {
    return 1;
  }
  return call_slot(w->delegate.get(), slot, name, {}, give(w->self));
}

// Without a delegate both limits are {0, 0}, which clamp_to_limits treats as no limit.
cef_size_t delegate_size_limit(const std::shared_ptr<WindowState>& w, bool minimum) {
  if (!w->delegate) {
    return {0, 0};
  }
  cef_view_delegate_t* vd = view_delegate(w->delegate.get());
  return minimum ? call_slot(vd, &cef_view_delegate_t::get_minimum_size, "get_minimum_size", {},
                             give(as_view(w->self)))
                 : call_slot(vd, &cef_view_delegate_t::get_maximum_size, "get_maximum_size", {},
                             give(as_view(w->self)));
}

// A limit of 0 or less is ignored, and the minimum wins when the limits cross: value 50, low 100,
// high 80 gives min(50, 80) = 50, then max(50, 100) = 100.
int clamp_to_limits(int value, int low, int high) {
  if (high > 0) {
    value = std::min(value, high);
  }
  return low > 0 ? std::max(value, low) : value;
}

} // namespace

void user_move_window(const std::shared_ptr<WindowState>& w, int x, int y) {
  // A move is not put to the delegate; the size is kept.
  apply_bounds(w, {x, y, w->bounds.width, w->bounds.height});
}

void user_resize_window(const std::shared_ptr<WindowState>& w, int width, int height) {
  if (user_window_capability(w, &cef_window_delegate_t::can_resize, "can_resize") != 1) {
    return;
  }
  // Both limits are asked on each resize, after can_resize has allowed it.
  cef_size_t low = delegate_size_limit(w, true);
  cef_size_t high = delegate_size_limit(w, false);
  apply_bounds(w, {w->bounds.x, w->bounds.y, clamp_to_limits(width, low.width, high.width),
                   clamp_to_limits(height, low.height, high.height)});
}

void user_maximize_window(const std::shared_ptr<WindowState>& w) {
  if (user_window_capability(w, &cef_window_delegate_t::can_maximize, "can_maximize") == 1) {
    do_maximize(w);
  }
}

void user_minimize_window(const std::shared_ptr<WindowState>& w) {
  if (user_window_capability(w, &cef_window_delegate_t::can_minimize, "can_minimize") == 1) {
    do_minimize(w);
  }
}

void user_restore_window(const std::shared_ptr<WindowState>& w) {
  // Restore and activation have no delegate capability; try_activate still refuses a hidden,
  // unfocusable, minimized or closed window.
  do_restore(w);
}

void user_activate_window(const std::shared_ptr<WindowState>& w) {
  try_activate(w);
}

} // namespace cef_engine
