/*
 * Builds the engine's window delegate for one window. The delegate is a block of callback slots
 * plus a payload that holds the window id, the shared window table, the window's attributes cell,
 * the runtime state and the last reported position and size. The engine calls the slots. The
 * size-limit and capability slots read the attributes. on_window_created applies them to the new
 * window in a fixed order. The bounds, activation and close slots update the cached state, resize
 * child webviews and raise window notices. The destroyed slot lowers the live window count.
 */
#include "runtime/cef_impl/window_delegate.h"

#include "runtime/cef_impl/browser_settings.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/platform_helpers.h"
#include "runtime/cef_impl/view_delegate_slots.h"
#include "runtime/cef_impl/window_attributes.h"
#include "runtime/cef_impl/window_geometry.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/numeric_conversions.h"

#include "lib/channel.h"
#include "lib/fatal.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace runtime {
namespace {

using wendra::WindowAttributes;
using wendra::WindowNotice;

// Ceiling for every size limit handed to the engine, applied in dip_extent.
constexpr std::int32_t kMaxExtent = std::numeric_limits<std::int32_t>::max();

// Per-window state reached from every slot through payload(). last_position and last_size start at
// their default values, so a first bounds report equal to those values raises no notice.
struct WindowDelegatePayload {
  ThreadSafeCell<AppEventCallback> app_event_callback;
  std::shared_ptr<std::atomic<bool>> closing_flag;
  ThreadSafeCell<WindowTable> windows;
  ThreadSafeCell<WindowAttributes> attributes;
  SharedRuntimeState runtime_state;
  std::uint32_t window_id = 0;
  ThreadSafeCell<wendra::PhysicalPosition> last_position{wendra::PhysicalPosition{}};
  ThreadSafeCell<wendra::PhysicalSize> last_size{wendra::PhysicalSize{}};
};

using WindowDelegate = HandlerBlock<cef_window_delegate_t, WindowDelegatePayload>;
using Delegate = cef_window_delegate_t;
using ViewDelegate = cef_view_delegate_t;

// Recovers the handler block, and so the payload, from the slot table pointer the engine passes
// back.
const WindowDelegatePayload& payload(Delegate* self) {
  return WindowDelegate::of(self)->payload;
}
// fill_view_slots writes the view slots into slots.base.base, which is nested at the start of the
// window delegate. The same address therefore serves both types.
const WindowDelegatePayload& payload(ViewDelegate* self) {
  return payload(reinterpret_cast<Delegate*>(self));
}

// ---- scale ----

// The scale of the view's window; 1.0 without a view, a window or a display.
double view_scale(cef_view_t* view) {
  // Takes over the reference returned by get_window, so it is released on return. A view without a
  // window yields 1.0.
  auto window = EngineRef<cef_window_t>::adopt(call_method(view, &cef_view_t::get_window));
  return window ? window_scale(window.get()) : 1.0;
}

// ---- size limits ----

// One dimension in DIP, rounded and clamped, then capped so that it stays a positive signed
// 32-bit number: a limit of 2^31 or more must not turn negative in the engine.
std::int32_t dip_extent(double value) {
  // Example: 3e9 rounds to 3000000000, which is above kMaxExtent, so the answer is 2147483647.
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(round_to_u32(value), static_cast<std::uint32_t>(kMaxExtent)));
}

// A logical size is already in DIP. A physical one is divided by the scale: a width of 1500 px at
// scale 1.5 gives 1000.
std::optional<std::int32_t> size_width(const std::optional<wendra::Size>& size, double scale) {
  if (!size) {
    return std::nullopt;
  }
  if (const auto* logical = std::get_if<wendra::LogicalSize>(&*size)) {
    return dip_extent(logical->width);
  }
  return dip_extent(std::get<wendra::PhysicalSize>(*size).width / scale);
}

std::optional<std::int32_t> size_height(const std::optional<wendra::Size>& size, double scale) {
  if (!size) {
    return std::nullopt;
  }
  if (const auto* logical = std::get_if<wendra::LogicalSize>(&*size)) {
    return dip_extent(logical->height);
  }
  return dip_extent(std::get<wendra::PhysicalSize>(*size).height / scale);
}

// A double unit counts as logical and an int32 as physical pixels: 300 px at scale 2 gives 150.
std::optional<std::int32_t> unit_extent(const std::optional<wendra::PixelUnit>& unit,
                                        double scale) {
  if (!unit) {
    return std::nullopt;
  }
  if (const auto* logical = std::get_if<double>(&*unit)) {
    return dip_extent(*logical);
  }
  return dip_extent(std::get<std::int32_t>(*unit) / scale);
}

// member selects one of the four size constraint fields. Missing constraints, or a missing field,
// give no limit.
std::optional<std::int32_t>
constraint(const WindowAttributes& attributes,
           std::optional<wendra::PixelUnit> wendra::SizeConstraints::*member, double scale) {
  if (!attributes.size_constraints) {
    return std::nullopt;
  }
  return unit_extent((*attributes.size_constraints).*member, scale);
}

// The smaller of the limits that are set; 0 (no limit) when neither is.
std::int32_t smaller_limit(std::optional<std::int32_t> a, std::optional<std::int32_t> b) {
  // Example: 800 and 600 give 600, 800 alone gives 800, and neither gives 0.
  if (a && b) {
    return std::min(*a, *b);
  }
  return a.value_or(b.value_or(0));
}

// Per dimension, the tighter of max_inner_size and the matching max constraint, or 0 when neither
// is set.
cef_size_t maximum_size(const WindowAttributes& attributes, double scale) {
  using C = wendra::SizeConstraints;
  return {smaller_limit(size_width(attributes.max_inner_size, scale),
                        constraint(attributes, &C::max_width, scale)),
          smaller_limit(size_height(attributes.max_inner_size, scale),
                        constraint(attributes, &C::max_height, scale))};
}

// Per dimension, the larger of min_inner_size and the matching min constraint. For example, a
// width of 400 with a min_width of 500 gives 500, and unset values count as 0.
cef_size_t minimum_size(const WindowAttributes& attributes, double scale) {
  using C = wendra::SizeConstraints;
  const std::int32_t width = size_width(attributes.min_inner_size, scale).value_or(0);
  const std::int32_t height = size_height(attributes.min_inner_size, scale).value_or(0);
  return {std::max(std::max(width, 0), constraint(attributes, &C::min_width, scale).value_or(0)),
          std::max(std::max(height, 0), constraint(attributes, &C::min_height, scale).value_or(0))};
}

// A limit is asked while a window operation may hold the attributes for writing on this very
// thread: a busy or poisoned cell answers no limit instead of waiting.
template <class Limit> cef_size_t size_limit(ViewDelegate* self, cef_view_t* view, Limit limit) {
  sigmo::EngineCallbackScope scope;
  // Takes over the reference the engine passed with the view, so it is released when the call
  // ends.
  auto owned = EngineRef<cef_view_t>::adopt(view);
  const double scale = view_scale(owned.get());
  auto answer = payload(self).attributes.try_with_read(
      [&](const WindowAttributes& attributes) { return limit(attributes, scale); });
  // An empty size, 0 by 0, tells the engine there is no limit.
  return answer.ok() ? answer.value() : cef_size_t{};
}

cef_size_t get_minimum_size(ViewDelegate* self, cef_view_t* view) noexcept {
  return size_limit(self, view, &minimum_size);
}

cef_size_t get_maximum_size(ViewDelegate* self, cef_view_t* view) noexcept {
  return size_limit(self, view, &maximum_size);
}

// ---- capabilities ----

template <class Answer> int read_capability(Delegate* self, cef_window_t* window, Answer answer) {
  sigmo::EngineCallbackScope scope;
  auto owned = EngineRef<cef_window_t>::adopt(window);
  // Unlike size_limit, this uses read_window_attributes rather than a try-read. The bool answer
  // becomes the engine's 1 or 0.
  return read_window_attributes(payload(self).attributes, [&](const WindowAttributes& attributes) {
    return answer(attributes) ? 1 : 0;
  });
}

int is_frameless(Delegate* self, cef_window_t* window) noexcept {
  // Frameless only when decorations is set to false. An unset value keeps the frame.
  return read_capability(self, window,
                         [](const WindowAttributes& a) { return a.decorations == false; });
}

int with_standard_window_buttons(Delegate* self, cef_window_t* window) noexcept {
  // Standard buttons follow the decorations setting, and an unset value keeps them.
  return read_capability(self, window,
                         [](const WindowAttributes& a) { return a.decorations.value_or(true); });
}

int can_resize(Delegate* self, cef_window_t* window) noexcept {
  return read_capability(self, window,
                         [](const WindowAttributes& a) { return a.resizable.value_or(true); });
}

int can_maximize(Delegate* self, cef_window_t* window) noexcept {
  // Maximizing also needs resizing: resizable false with maximizable unset answers 0.
  return read_capability(self, window, [](const WindowAttributes& a) {
    return a.resizable.value_or(true) && a.maximizable.value_or(true);
  });
}

int can_minimize(Delegate* self, cef_window_t* window) noexcept {
  return read_capability(self, window,
                         [](const WindowAttributes& a) { return a.minimizable.value_or(true); });
}

// ---- creation ----

bool has_display(cef_window_t* window) {
  // Whether the engine reports a display for the window. The display reference is released right
  // away.
  return EngineRef<cef_display_t>::adopt(call_method(window, &cef_window_t::get_display))
      .
      operator bool();
}

// In the order the attributes must reach the engine; the read lock is held throughout, and the
// engine's questions from inside these calls only read the attributes.
void apply_creation_attributes(cef_window_t* window, const WindowAttributes& a) {
  // The display check and the scale are taken once, before any attribute changes the window.
  const bool displayed = has_display(window);
  const double scale = window_scale(window);
  if (a.icon) {
    set_window_icon(window, *a.icon);
  }
  if (a.title) {
    const EngineString title(*a.title);
    call_method(window, &cef_window_t::set_title, title.get());
  }
  // Inner size and position are only applied when a display exists, since both are converted with
  // the window's scale.
  if (a.inner_size && displayed) {
    set_window_inner_size(window, *a.inner_size, scale);
  }
  if (a.position && displayed) {
    set_window_position(window, *a.position, scale);
  }
  if (a.center) {
    // Centering reads the current view size, so it must follow any inner size set above.
    const cef_size_t size = call_method(as_view(window), &cef_view_t::get_size);
    call_method(window, &cef_window_t::center_window, &size);
  }
  if (a.focus == true) {
    call_method(as_view(window), &cef_view_t::request_focus);
  }
  if (a.maximized == true) {
    call_method(window, &cef_window_t::maximize);
  }
  if (a.fullscreen == true) {
    call_method(window, &cef_window_t::set_fullscreen, 1);
  }
  if (a.always_on_top == true) {
    call_method(window, &cef_window_t::set_always_on_top, 1);
  }
  if (a.content_protected) {
    apply_content_protection(window, *a.content_protected);
  }
  // Transparent sets a zero colour, but a background_color, applied next, overrides it.
  if (a.transparent == true) {
    call_method(as_view(window), &cef_view_t::set_background_color, cef_color_t{0});
  }
  if (a.background_color) {
    call_method(as_view(window), &cef_view_t::set_background_color,
                color_to_argb(*a.background_color));
  }
  if (a.theme) {
    apply_dark_mode(window, a.theme);
  }
  if (a.focusable) {
    call_method(as_view(window), &cef_view_t::set_focusable, *a.focusable ? 1 : 0);
  }
  // Showing comes last, so the window appears with every earlier attribute in place. An unset
  // visible shows the window.
  if (a.visible.value_or(true)) {
    call_method(window, &cef_window_t::show);
  }
}

// Runs once the engine has made the window. The drag window procedure is installed before the
// attributes are applied.
void on_window_created(Delegate* self, cef_window_t* window) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned = EngineRef<cef_window_t>::adopt(window);
  if (!owned) {
    return;
  }
  (void)install_drag_window_proc(owned.get());
  // Holds the attributes for reading while they are applied.
  read_window_attributes(payload(self).attributes, [&](const WindowAttributes& attributes) {
    apply_creation_attributes(owned.get(), attributes);
  });
}

// ---- bounds, activation, closing ----

void resize_child_webviews(const WindowDelegatePayload& p, wendra::PhysicalSize client) {
  // Lays out child browsers whose auto-resize is enabled, scaling the stored fractions by the new
  // client size. For example, width 0.5 with a client width of 1200 gives 600. Browser views are
  // skipped, and negative extents become 0.
  read_window_table(p.windows, [&](const WindowTable& table) {
    const WindowEntry* window = find_window(table, p.window_id);
    if (window == nullptr) {
      return;
    }
    for (const WebviewEntry& webview : window->webviews) {
      if (webview.is_browser_view()) {
        continue;
      }
      webview.auto_resize.with_lock([&](AutoResizeState& state) {
        if (!state.enabled) {
          return;
        }
        const auto cw = static_cast<float>(client.width);
        const auto ch = static_cast<float>(client.height);
        const std::int32_t x = truncate_to_i32(state.x * cw);
        const std::int32_t y = truncate_to_i32(state.y * ch);
        const std::int32_t width = truncate_to_i32(state.width * cw);
        const std::int32_t height = truncate_to_i32(state.height * ch);
        webview.set_physical_bounds(PhysicalRect{x, y,
                                                 static_cast<std::uint32_t>(std::max(width, 0)),
                                                 static_cast<std::uint32_t>(std::max(height, 0))});
      });
    }
  });
}

// Stores the value when it changed; answers whether it did.
template <class T> bool store_if_changed(const ThreadSafeCell<T>& cell, const T& value) {
  // exchange stores the new value and returns the old one for the comparison, all under the write
  // lock.
  return cell.with_write([&](T& stored) { return std::exchange(stored, value) != value; });
}

// A listener told of a notice may end the window, and the engine then lets go of this delegate
// while the slot that raised the notice still runs: such a slot keeps the delegate alive itself.
EngineRef<Delegate> keep_alive(Delegate* self) {
  // share adds a reference of its own, unlike adopt, which only takes over the one passed in.
  return EngineRef<Delegate>::share(self);
}

void emit(const WindowDelegatePayload& p, WindowNotice notice) {
  emit_window_notice(p.window_id, p.windows, p.app_event_callback, std::move(notice));
}

void on_window_bounds_changed(Delegate* self, cef_window_t* window,
                              const cef_rect_t* new_bounds) noexcept {
  sigmo::EngineCallbackScope scope;
  const EngineRef<Delegate> kept = keep_alive(self);
  auto owned = EngineRef<cef_window_t>::adopt(window);
  if (!owned || new_bounds == nullptr) {
    return;
  }
  const WindowDelegatePayload& p = payload(self);
  // Child layout uses the native window's client rectangle rather than new_bounds.
  resize_child_webviews(p, window_client_rect(native_window(owned.get())));
  const double scale = window_scale(owned.get());
  const wendra::PhysicalPosition position{round_to_i32(new_bounds->x * scale),
                                          round_to_i32(new_bounds->y * scale)};
  if (store_if_changed(p.last_position, position)) {
    emit(p, WindowNotice{WindowNotice::Move{position}});
  }
  const wendra::PhysicalSize size{round_to_u32(new_bounds->width * scale),
                                  round_to_u32(new_bounds->height * scale)};
  if (store_if_changed(p.last_size, size)) {
    emit(p, WindowNotice{WindowNotice::Resize{size}});
  }
}

void on_window_activation_changed(Delegate* self, cef_window_t* window, int active) noexcept {
  sigmo::EngineCallbackScope scope;
  const EngineRef<Delegate> kept = keep_alive(self);
  // Releases the engine's window reference. Focus is true only when active is exactly 1.
  release_arguments(window);
  emit(payload(self), WindowNotice{WindowNotice::Focus{active == 1}});
}

// When the closing flag is set, the answer is always yes and the browsers are only asked to close.
// Otherwise a window that is not closable, or whose close a listener prevents, answers no. Yes is
// left to whether every browser host agreed to close.
int can_close(Delegate* self, cef_window_t* window) noexcept {
  sigmo::EngineCallbackScope scope;
  const EngineRef<Delegate> kept = keep_alive(self);
  release_arguments(window);
  const WindowDelegatePayload& p = payload(self);
  // The closing flag is a shared atomic owned with the caller of make_window_delegate.
  if (p.closing_flag->load()) {
    (void)try_close_window_browsers(p.window_id, p.windows);
    return 1;
  }
  const bool closable =
      read_window_attributes(p.attributes, [](const WindowAttributes& attributes) {
        return attributes.closable.value_or(true);
      });
  if (!closable) {
    return 0;
  }
  // Also refused for now while the window's close waits for an answer: that answer decides.
  if (close_prevented(p.window_id, p.windows, p.app_event_callback, CloseAskedBy::User)) {
    return 0;
  }
  return try_close_window_browsers(p.window_id, p.windows) ? 1 : 0;
}

void on_window_destroyed(Delegate* self, cef_window_t* window) noexcept {
  sigmo::EngineCallbackScope scope;
  release_arguments(window);
  const WindowDelegatePayload& p = payload(self);
  // Lowers the count of live windows before the window-gone handling runs.
  p.runtime_state.live_views_windows->fetch_sub(1);
  on_window_gone(p.window_id, p.runtime_state);
}

// Releases the window reference and gives the window no parent.
cef_window_t* get_parent_window(Delegate* /*self*/, cef_window_t* window, int* /*is_menu*/,
                                int* /*can_activate_menu*/) noexcept {
  release_arguments(window);
  return nullptr;
}

// Releases the window reference and returns an empty rectangle.
cef_rect_t get_initial_bounds(Delegate* /*self*/, cef_window_t* window) noexcept {
  release_arguments(window);
  return cef_rect_t{};
}

// Answers the zero value of the style enum.
cef_runtime_style_t get_window_runtime_style(Delegate* /*self*/) noexcept {
  return cef_runtime_style_t{};
}

// Starts from the default view slots and then overrides only the two size-limit slots.
void fill_view_slots(ViewDelegate& view) {
  fill_default_view_slots(view);
  view.get_minimum_size = &get_minimum_size;
  view.get_maximum_size = &get_maximum_size;
}

} // namespace

// The slots start zeroed, the view slots are filled first, and every slot not handled in this file
// gets a default that releases its arguments and returns zero or nothing. The payload is built
// from the shared runtime state, the caller's attributes cell and the closing flag.
cef_window_delegate_t* make_window_delegate(const SharedRuntimeState& state,
                                            std::uint32_t window_id,
                                            ThreadSafeCell<wendra::WindowAttributes> attributes,
                                            std::shared_ptr<std::atomic<bool>> closing_flag) {
  Delegate slots{};
  fill_view_slots(slots.base.base);
  slots.on_window_created = &on_window_created;
  slots.on_window_closing = &default_release_callback<Delegate, cef_window_t>;
  slots.on_window_destroyed = &on_window_destroyed;
  slots.on_window_activation_changed = &on_window_activation_changed;
  slots.on_window_bounds_changed = &on_window_bounds_changed;
  slots.on_window_fullscreen_transition = &default_release_callback<Delegate, cef_window_t, int>;
  slots.get_parent_window = &get_parent_window;
  slots.is_window_modal_dialog = &default_release_return_zero<int, Delegate, cef_window_t>;
  slots.get_initial_bounds = &get_initial_bounds;
  slots.get_initial_show_state =
      &default_release_return_zero<cef_show_state_t, Delegate, cef_window_t>;
  slots.is_frameless = &is_frameless;
  slots.with_standard_window_buttons = &with_standard_window_buttons;
  slots.get_titlebar_height = &default_release_return_zero<int, Delegate, cef_window_t, float*>;
  slots.accepts_first_mouse = &default_release_return_zero<cef_state_t, Delegate, cef_window_t>;
  slots.can_resize = &can_resize;
  slots.can_maximize = &can_maximize;
  slots.can_minimize = &can_minimize;
  slots.can_close = &can_close;
  slots.on_accelerator = &default_release_return_zero<int, Delegate, cef_window_t, int>;
  slots.on_key_event =
      &default_release_return_zero<int, Delegate, cef_window_t, const cef_key_event_t*>;
  slots.on_theme_colors_changed = &default_release_callback<Delegate, cef_window_t, int>;
  slots.get_window_runtime_style = &get_window_runtime_style;
  slots.get_linux_window_properties =
      &default_release_return_zero<int, Delegate, cef_window_t, cef_linux_window_properties_t*>;
  return make_handler(slots, WindowDelegatePayload{state.app_event_callback,
                                                   std::move(closing_flag), state.windows,
                                                   std::move(attributes), state, window_id});
}

// The browsers are collected while the table is read-locked, and closed only after that lock is
// released, so the engine's close calls run without holding the table. A browser without a host is
// skipped without counting as a refusal. No browsers at all gives true.
bool try_close_window_browsers(std::uint32_t window_id,
                               const ThreadSafeCell<WindowTable>& windows) {
  std::vector<EngineRef<cef_browser_t>> browsers =
      read_window_table(windows, [&](const WindowTable& table) {
        std::vector<EngineRef<cef_browser_t>> found;
        if (const WindowEntry* window = find_window(table, window_id)) {
          for (const WebviewEntry& webview : window->webviews) {
            if (EngineRef<cef_browser_t> browser = webview.browser()) {
              found.push_back(std::move(browser));
            }
          }
        }
        return found;
      });
  bool all_closed = true;
  for (const EngineRef<cef_browser_t>& browser : browsers) {
    auto host =
        EngineRef<cef_browser_host_t>::adopt(call_method(browser.get(), &cef_browser_t::get_host));
    if (!host) {
      continue;
    }
    // A result other than 1 from any host makes the whole answer false, but the rest are still
    // asked.
    if (call_method(host.get(), &cef_browser_host_t::try_close_browser) != 1) {
      all_closed = false;
    }
  }
  return all_closed;
}

} // namespace runtime
