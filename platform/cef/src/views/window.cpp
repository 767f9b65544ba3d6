// Views windows: the window object's methods and table, and creation (UI thread).
#include "views/window.h"

#include "core/barrier.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/geometry.h"
#include "views/browser_hooks.h"
#include "views/browser_view.h"
#include "views/display.h"
#include "views/registry.h"
#include "views/view_objects.h"
#include "views/window_model.h"

#include <win32_sim/control.h>

namespace cef_engine {
namespace {

LRESULT CALLBACK engine_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Every message gets the default handling; the window's state lives in WindowState, and the HWND
  // carries only the records kept by update_records.
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- the window's methods ----

void window_show(cef_window_t* self) {
  // open_window answers null once the window has closed, so these methods then do nothing and the
  // queries below answer 0.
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
    // Closing goes through the browser hooks, which take the window down.
    browser_hooks().close_window(w);
  }
}
void window_activate(cef_window_t* self) {
  if (auto w = open_window(self, "activate")) {
    try_activate(w);
  }
}
void window_center_window(cef_window_t* self, const cef_size_t* size) {
  // The size is logged before the null check, so a null call still shows in the call log.
  auto w = open_window(self, "center_window", size ? size_text(*size) : "null");
  if (!w) {
    return;
  }
  if (size == nullptr) {
    record(Finding::BadArgument, "center_window", "cef_window_t", "null size");
    return;
  }
  // Centred on the work area of the display under the window: a work area of {0, 0, 1920, 1040}
  // and a size of 800 x 600 give {560, 220, 800, 600}.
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
  // 0 for a closed window, since w is then null.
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
  // The title is read before the window check, so the logged argument shows the text even when the
  // window has closed.
  std::u16string text = read_string(title);
  if (auto w = open_window(self, "set_title", to_utf8(text))) {
    w->title = std::move(text);
    // The event log gets the new title under the window's creation-order number.
    log_window_title(*w);
  }
}
cef_string_userfree_t window_get_title(cef_window_t* self) {
  auto w = open_window(self, "get_title");
  return w ? new_userfree(w->title) : nullptr;
}
void window_set_window_app_icon(cef_window_t* self, cef_image_t* image) {
  auto w = open_window(self, "set_window_app_icon");
  Kept<cef_image_t> next;
  // The image is taken over before the closed check is acted on, so a call on a closed window
  // still takes the argument; a null image clears the icon.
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
  // The display with the largest overlap with the window, else the primary; null when there are no
  // displays.
  std::optional<std::size_t> index = display_index_of(*w);
  return index ? display_object(*index) : nullptr;
}
cef_window_handle_t window_get_window_handle(cef_window_t* self) {
  auto w = open_window(self, "get_window_handle");
  // Null for a closed window; otherwise the HWND made by make_window_record.
  return w ? w->hwnd : nullptr;
}

// ---- the tables ----

cef_window_t window_table() {
  // Value-initialised, so every slot not set here stays null.
  cef_window_t t{};
  // The shared view slots come first, so the view methods handle a window through its view base.
  t.base.base = kViewSlots;
  // Windows add child views through the panel method, the same one show_in_engine_window uses.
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

namespace {

// The creation queries of cef_window_create_top_level, in their order.
void ask_creation_queries(const std::shared_ptr<WindowState>& w) {
  // The delegate is asked in the order of cef_window_create_top_level; several answers are only
  // logged or discarded, but each call is made so the delegate sees the full sequence.
  cef_window_delegate_t* d = w->delegate.get();
  cef_window_t* self = w->self;
  call_slot(d, &cef_window_delegate_t::get_window_runtime_style, "get_window_runtime_style", {});
  cef_linux_window_properties_t properties{};
  if (call_slot(d, &cef_window_delegate_t::get_linux_window_properties,
                "get_linux_window_properties", {}, give(self), &properties) == 1) {
    log_call("window properties", read_utf8(&properties.app_id));
  }
  // Cleared whatever the answer, so a string the delegate filled in is released.
  cef_string_utf16_clear(&properties.app_id);
  int is_menu = 0;
  int can_activate_menu = 0;
  cef_window_t* parent =
      call_slot(d, &cef_window_delegate_t::get_parent_window, "get_parent_window", {}, give(self),
                &is_menu, &can_activate_menu);
  // A parent returned by the delegate is taken over and released at once.
  if (parent != nullptr && take_over_argument(parent, "get_parent_window")) {
    drop_internal(parent); // recorded in the call log, not used
  }
  call_slot(d, &cef_window_delegate_t::is_window_modal_dialog, "is_window_modal_dialog", {},
            give(self));
  // frameless must be known before make_window_record, which picks the style and insets from it.
  w->frameless =
      call_slot(d, &cef_window_delegate_t::is_frameless, "is_frameless", {}, give(self)) == 1;
  call_slot(d, &cef_window_delegate_t::with_standard_window_buttons, "with_standard_window_buttons",
            {}, give(self));
  float titlebar_height = 0;
  call_slot(d, &cef_window_delegate_t::get_titlebar_height, "get_titlebar_height", {}, give(self),
            &titlebar_height);
  // These capabilities are asked here only to be logged; user_window asks them again for each user
  // action.
  call_slot(d, &cef_window_delegate_t::can_resize, "can_resize", {}, give(self));
  call_slot(d, &cef_window_delegate_t::can_maximize, "can_maximize", {}, give(self));
  call_slot(d, &cef_window_delegate_t::can_minimize, "can_minimize", {}, give(self));
  call_slot(d, &cef_window_delegate_t::accepts_first_mouse, "accepts_first_mouse", {}, give(self));
  cef_rect_t initial = call_slot(d, &cef_window_delegate_t::get_initial_bounds,
                                 "get_initial_bounds", {}, give(self));
  // Stored for the first show, where set_visibility applies it.
  w->initial_show_state = call_slot(d, &cef_window_delegate_t::get_initial_show_state,
                                    "get_initial_show_state", {}, give(self));
  cef_view_delegate_t* vd = view_delegate(d);
  call_slot(vd, &cef_view_delegate_t::get_preferred_size, "get_preferred_size", {},
            give(as_view(self)));
  call_slot(vd, &cef_view_delegate_t::get_minimum_size, "get_minimum_size", {},
            give(as_view(self)));
  call_slot(vd, &cef_view_delegate_t::get_maximum_size, "get_maximum_size", {},
            give(as_view(self)));

  // A non-positive width or height means no usable bounds: the window is 800 x 600, centred on the
  // primary display's work area, which for {0, 0, 1920, 1040} gives {560, 220, 800, 600}; without
  // displays the area {0, 0, 800, 600} gives {0, 0, 800, 600}.
  if (initial.width <= 0 || initial.height <= 0) {
    std::optional<std::size_t> primary = primary_display();
    std::vector<DisplaySpec> specs = display_specs();
    cef_rect_t area = primary ? specs[*primary].work_area : cef_rect_t{0, 0, 800, 600};
    initial = centred(area, {800, 600});
  }
  // normal_bounds starts equal to bounds, so a later restore returns here.
  w->bounds = initial;
  w->normal_bounds = initial;
}

void make_window_record(const std::shared_ptr<WindowState>& w) {
  // Only framed windows take the inset settings; a frameless window's insets are left as they are,
  // so its client area equals its bounds unless they were set elsewhere.
  if (!w->frameless) {
    ViewSettings settings = view_settings();
    w->insets[0] = settings.inset_left;
    w->insets[1] = settings.inset_top;
    w->insets[2] = settings.inset_right;
    w->insets[3] = settings.inset_bottom;
  }
  win32_sim::WindowSpec spec;
  // WS_VISIBLE is included only if the window is already visible; later changes reach the record
  // through update_records.
  spec.style = window_style(*w);
  // The rectangle is given in pixels at the scale of the display under the initial bounds.
  spec.rect = pixel_rect(w->bounds, scale_of(*w));
  spec.procedure = &engine_window_procedure;
  spec.kind = "engine-window";
  w->hwnd = win32_sim::create_window(spec);
  // Pushes the frame, visibility and child host bounds onto the new HWND.
  update_records(*w);
}

// A new window's state and object, with the engine's reference, registered.
std::shared_ptr<WindowState> new_window_state(Held<cef_window_delegate_t> delegate) {
  auto w = std::make_shared<WindowState>();
  // The delegate may be empty, as for the engine's own windows.
  w->delegate = std::move(delegate);
  // Built once on first use and copied into each new window object.
  static const cef_window_t kTable = window_table();
  w->self = make_object("cef_window_t", kTable, WindowData(w), Owner::Engine);
  // w->keep holds the engine's reference, so the object lives as long as the state.
  w->keep = Kept<cef_window_t>::adopt(w->self);
  // Registered before any delegate query, so window_number already finds the window when the
  // creation event is logged.
  register_window(w);
  return w;
}

} // namespace

} // namespace

cef_window_t* create_top_level_window(cef_window_delegate_t* delegate) {
  const char* fn = "cef_window_create_top_level";
  // When the entry check fails, the delegate is still taken over into a temporary Held, which
  // releases it at once.
  if (!enter_ui_function(fn)) {
    Held<cef_window_delegate_t>::take_over(delegate, fn);
    return nullptr;
  }
  if (delegate == nullptr) {
    record(Finding::BadArgument, fn, "", "null delegate");
    return nullptr;
  }
  Held<cef_window_delegate_t> held = Held<cef_window_delegate_t>::take_over(delegate, fn);
  // An injected creation failure answers null after the delegate was taken over; held releases it
  // on return.
  if (consume(Injection::WindowCreate)) {
    return nullptr;
  }
  // Order: state and object are registered, the delegate is asked, the HWND record is made, the
  // event is logged, on_window_created runs, and then the caller gets its own reference.
  std::shared_ptr<WindowState> w = new_window_state(std::move(held));
  ask_creation_queries(w);
  make_window_record(w);
  log_window_event("window_created", *w);
  call_slot(w->delegate.get(), &cef_window_delegate_t::on_window_created, "on_window_created", {},
            give(w->self));
  return give_answer(w->self);
}

cef_window_t* create_standalone_window(Held<cef_window_delegate_t> delegate, cef_rect_t bounds,
                                       bool frameless) {
  // The creation queries are skipped, so bounds and frame come from the arguments; normal_bounds
  // matches so a restore returns to them.
  std::shared_ptr<WindowState> w = new_window_state(std::move(delegate));
  w->standalone = true;
  w->frameless = frameless;
  w->bounds = bounds;
  w->normal_bounds = bounds;
  make_window_record(w);
  log_window_event("window_created", *w);
  // Answered without give_answer, so the object carries only the engine's reference.
  return w->self;
}

void show_in_engine_window(cef_browser_view_t* view) {
  // No delegate, so view_callback and the capability checks make no delegate calls for this
  // window.
  std::shared_ptr<WindowState> w = new_window_state({});
  w->engine_owned = true;
  std::optional<std::size_t> primary = primary_display();
  std::vector<DisplaySpec> specs = display_specs();
  cef_rect_t area = primary ? specs[*primary].work_area : cef_rect_t{0, 0, 800, 600};
  w->bounds = centred(area, {800, 600});
  w->normal_bounds = w->bounds;
  make_window_record(w);
  log_window_event("window_created", *w);
  // The view is added before the window is shown, so the first show's records include the child's
  // host bounds.
  panel_add_child_view(&w->self->base, as_view(view));
  set_visibility(w, true);
}

} // namespace cef_engine

using cef_engine::exported;

extern "C" {

cef_window_t* cef_window_create_top_level(cef_window_delegate_t* delegate) {
  // The exported entry answers nullptr if the wrapped call does not return normally.
  return exported<cef_window_t*>("cef_window_create_top_level", nullptr, [&]() -> cef_window_t* {
    return cef_engine::create_top_level_window(delegate);
  });
}

} // extern "C"
