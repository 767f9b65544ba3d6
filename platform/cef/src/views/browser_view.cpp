// Browser views: the object's table, adding one to a window (which makes its browser there),
// focus among browser views, and creation (UI thread).
#include "views/browser_view.h"

#include "core/engine.h"
#include "views/browser_hooks.h"
#include "views/registry.h"
#include "views/view_objects.h"
#include "views/window_model.h"

namespace cef_engine {
namespace {

// The browser view that has focus (UI thread).
std::weak_ptr<BrowserViewState>& focused_view() {
  // Allocated once and never freed, so the focus record stays usable even while static objects are
  // being destroyed.
  static auto* instance = new std::weak_ptr<BrowserViewState>;
  return *instance;
}

// Returns null when enter refuses the call or the view has no browser yet; otherwise the
// browser_object hook answers, which gives the caller a reference or null once the browser has
// closed.
cef_browser_t* browser_view_get_browser(cef_browser_view_t* self) {
  auto* data = enter<BrowserViewData>(self, "get_browser", ThreadRule::Ui);
  if (data == nullptr || !data->state->browser) {
    return nullptr;
  }
  return browser_hooks().browser_object(*data->state->browser);
}

const cef_browser_view_t& browser_view_table() {
  static const cef_browser_view_t table = {kViewSlots, &browser_view_get_browser};
  return table;
}

} // namespace

// ---- add_child_view ----

void panel_add_child_view(cef_panel_t* self, cef_view_t* view) {
  // A view is accepted only if it is a browser view, is not already in a window (its weak window
  // pointer has expired) and has no browser. On refusal the argument's reference is still taken
  // over and dropped, so the caller's reference is consumed either way.
  const char* fn = "add_child_view";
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
  // The window's child list now holds the view's reference, and the view keeps only a weak pointer
  // back to the window.
  w->children.emplace_back(Kept<cef_browser_view_t>::adopt(v->self), v);
  v->window = w;
  cef_rect_t client = client_area(*w);
  // The view fills the client area from its origin: a client area of 800x600 gives bounds {0, 0,
  // 800, 600}.
  v->bounds = {0, 0, client.width, client.height};
  cef_view_t* view_self = as_view(v->self);
  cef_view_delegate_t* vd = v->delegate ? view_delegate(v->delegate.get()) : nullptr;
  // Delegates are told in a fixed order: the view learns of its new parent and window, then the
  // window of its new child, then the view is asked its preferred size and told its layout.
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
    // A copy is passed by pointer, so anything the delegate writes through it never reaches
    // v->bounds.
    cef_rect_t bounds = v->bounds;
    call_slot(vd, &cef_view_delegate_t::on_layout_changed, "on_layout_changed", rect_text(bounds),
              give(view_self), &bounds);
  }
  // The browser is made last, after every delegate has seen the view in its window, and never for
  // a window that has already closed.
  if (!v->browser && w->life != Life::Closed) {
    browser_hooks().create_browser(v, *w);
  }
}

void focus_browser_view(const std::shared_ptr<BrowserViewState>& view) {
  // lock() yields null when the focused view no longer exists, so in that case no on_blur is sent.
  // Asking for the view that already has focus sends nothing, and a null view clears focus with
  // only on_blur.
  std::shared_ptr<BrowserViewState> previous = focused_view().lock();
  if (previous == view) {
    return;
  }
  // Focus is stored before either callback runs.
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

std::shared_ptr<BrowserState> browser_state_of_view(cef_browser_view_t* view) {
  auto* data = payload_if<BrowserViewData>(view);
  return data ? data->state->browser : nullptr;
}

cef_browser_view_t* create_browser_view(BrowserParams params,
                                        Held<cef_browser_view_delegate_t> delegate) {
  auto v = std::make_shared<BrowserViewState>();
  v->delegate = std::move(delegate);
  v->params = std::move(params);
  // The runtime owns the new object, and the state keeps the raw pointer as self.
  v->self =
      make_object("cef_browser_view_t", browser_view_table(), BrowserViewData(v), Owner::Runtime);
  register_browser_view(v);
  return v->self;
}

void forget_view_focus() {
  // Only the weak record is cleared; no on_blur is sent.
  focused_view().reset();
}

} // namespace cef_engine
