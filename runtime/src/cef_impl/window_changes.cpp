/*
 * Applies one WindowRequest kind to a window. apply_window_change visits the kind and calls its
 * change overload; kinds without one do nothing. Each change either records the new value in the
 * window's shared WindowAttributes, acts on the engine window, or both, and engine calls happen
 * only for Views windows, so a browser window only has its attributes updated.
 * is_ignored_window_change reports the kinds listed in kIgnored.
 */
#include "runtime/cef_impl/window_changes.h"

#include "runtime/cef_impl/browser_settings.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/platform_helpers.h"
#include "runtime/cef_impl/window_geometry.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace runtime {
namespace {

using W = WindowRequest;
using wendra::WindowAttributes;

// The background a window gets when its colour is cleared: opaque white.
constexpr cef_color_t kDefaultBackground = 0xFFFFFFFFu;

// Stores one attribute; the record's lock is released before anything else happens.
template <class Value>
void store(const WindowTarget& target, Value WindowAttributes::*field, Value value) {
  // Value is deduced from both the field and the argument, so callers wrap plain bools in
  // std::optional<bool> to match fields of that type.
  target.attributes.with_write(
      [&](WindowAttributes& attributes) { attributes.*field = std::move(value); });
}

// Calls the engine window of a Views window; a browser window has none and gets no call.
template <class Call> void on_engine_window(const WindowTarget& target, Call call) {
  if (target.is_views_window()) {
    call(target.window.get());
  }
}

// A window method without arguments.
template <class Slot> void engine_call(const WindowTarget& target, Slot slot) {
  // Used for the argument-less window actions: maximize, restore, minimize, show and hide.
  on_engine_window(target, [slot](cef_window_t* window) { call_method(window, slot); });
}

// ---- the changes, one per kind ----

void change(W::Center&, const WindowTarget& target) {
  on_engine_window(target, [](cef_window_t* window) {
    // Centres at the window's current view size, so only the position changes.
    const cef_size_t size = call_method(as_view(window), &cef_view_t::get_size);
    call_method(window, &cef_window_t::center_window, &size);
  });
}

void change(W::SetResizable& kind, const WindowTarget& target) {
  // Only stored; no engine call is made here, and the same holds for the other store-only changes
  // below.
  store(target, &WindowAttributes::resizable, std::optional<bool>(kind.value));
}

void change(W::SetMaximizable& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::maximizable, std::optional<bool>(kind.value));
}

void change(W::SetMinimizable& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::minimizable, std::optional<bool>(kind.value));
}

void change(W::SetClosable& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::closable, std::optional<bool>(kind.value));
}

void change(W::SetTitle& kind, const WindowTarget& target) {
  on_engine_window(target, [&kind](cef_window_t* window) {
    const EngineString title(kind.value);
    call_method(window, &cef_window_t::set_title, title.get());
  });
}

void change(W::Maximize&, const WindowTarget& target) {
  engine_call(target, &cef_window_t::maximize);
}

void change(W::Unmaximize&, const WindowTarget& target) {
  // Unmaximize and unminimize both call restore.
  engine_call(target, &cef_window_t::restore);
}

void change(W::Minimize&, const WindowTarget& target) {
  engine_call(target, &cef_window_t::minimize);
}

void change(W::Unminimize&, const WindowTarget& target) {
  engine_call(target, &cef_window_t::restore);
}

void change(W::Show&, const WindowTarget& target) {
  engine_call(target, &cef_window_t::show);
}

void change(W::Hide&, const WindowTarget& target) {
  engine_call(target, &cef_window_t::hide);
}

void change(W::SetDecorations& kind, const WindowTarget& target) {
  // Stored first and then applied, so the record already holds the new value when the engine style
  // changes.
  store(target, &WindowAttributes::decorations, std::optional<bool>(kind.value));
  on_engine_window(target,
                   [&kind](cef_window_t* window) { apply_decorations_style(window, kind.value); });
}

void change(W::SetShadow& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::shadow, std::optional<bool>(kind.value));
}

void change(W::SetAlwaysOnBottom& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::always_on_bottom, std::optional<bool>(kind.value));
}

void change(W::SetAlwaysOnTop& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::always_on_top, std::optional<bool>(kind.value));
  on_engine_window(target, [&kind](cef_window_t* window) {
    // The engine takes an int flag: 1 for true, 0 for false.
    call_method(window, &cef_window_t::set_always_on_top, kind.value ? 1 : 0);
  });
}

void change(W::SetVisibleOnAllWorkspaces& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::visible_on_all_workspaces, std::optional<bool>(kind.value));
}

void change(W::SetContentProtected& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::content_protected, std::optional<bool>(kind.value));
  on_engine_window(target,
                   [&kind](cef_window_t* window) { apply_content_protection(window, kind.value); });
}

// Without a display there is no scale to convert by, so the window keeps its size.
void change(W::SetSize& kind, const WindowTarget& target) {
  on_engine_window(target, [&kind](cef_window_t* window) {
    if (const std::optional<double> scale = window_scale_factor(window)) {
      // The requested size is converted with the scale inside set_window_inner_size.
      set_window_inner_size(window, kind.value, *scale);
    }
  });
}

void change(W::SetMinSize& kind, const WindowTarget& target) {
  // The min and max sizes are moved out of the request and stored, with no engine call.
  store(target, &WindowAttributes::min_inner_size, std::move(kind.value));
}

void change(W::SetMaxSize& kind, const WindowTarget& target) {
  store(target, &WindowAttributes::max_inner_size, std::move(kind.value));
}

void change(W::SetSizeConstraints& kind, const WindowTarget& target) {
  // Wrapped in std::optional to match the field's type for store's deduction.
  store(target, &WindowAttributes::size_constraints,
        std::optional<wendra::SizeConstraints>(std::move(kind.value)));
}

// As the size: no display, no move.
void change(W::SetPosition& kind, const WindowTarget& target) {
  on_engine_window(target, [&kind](cef_window_t* window) {
    if (const std::optional<double> scale = window_scale_factor(window)) {
      set_window_position(window, kind.value, *scale);
    }
  });
}

void change(W::SetFullscreen& kind, const WindowTarget& target) {
  on_engine_window(target, [&kind](cef_window_t* window) {
    call_method(window, &cef_window_t::set_fullscreen, kind.value ? 1 : 0);
  });
}

void change(W::SetFocus&, const WindowTarget& target) {
  on_engine_window(target, [](cef_window_t* window) {
    // Activates the window first, then asks for focus on its root view.
    call_method(window, &cef_window_t::activate);
    call_method(as_view(window), &cef_view_t::request_focus);
  });
}

void change(W::SetFocusable& kind, const WindowTarget& target) {
  on_engine_window(target, [&kind](cef_window_t* window) {
    call_method(as_view(window), &cef_view_t::set_focusable, kind.value ? 1 : 0);
  });
}

void change(W::SetIcon& kind, const WindowTarget& target) {
  on_engine_window(
      target, [&kind](cef_window_t* window) { set_window_icon(window, std::move(kind.value)); });
}

void change(W::SetOverlayIcon& kind, const WindowTarget& target) {
  on_engine_window(
      target, [&kind](cef_window_t* window) { set_window_icon_b(window, std::move(kind.value)); });
}

void change(W::SetTheme& kind, const WindowTarget& target) {
  // The theme is stored as given, optional included, and then applied as dark mode.
  store(target, &WindowAttributes::theme, kind.value);
  on_engine_window(target, [&kind](cef_window_t* window) { apply_dark_mode(window, kind.value); });
}

void change(W::SetBackgroundColor& kind, const WindowTarget& target) {
  // The stored colour stays nullopt when cleared; only the engine gets the default.
  store(target, &WindowAttributes::background_color, kind.value);
  on_engine_window(target, [&kind](cef_window_t* window) {
    // Example: a cleared colour sets kDefaultBackground on the view, while a given colour goes
    // through color_to_argb.
    const cef_color_t argb = kind.value ? color_to_argb(*kind.value) : kDefaultBackground;
    call_method(as_view(window), &cef_view_t::set_background_color, argb);
  });
}

void change(W::StartDragging&, const WindowTarget& target) {
  on_engine_window(target, [](cef_window_t* window) { start_window_drag(window); });
}

// Holds for a kind that has a change overload taking it by mutable reference with a WindowTarget.
template <class Kind>
concept WindowChange = requires(Kind& kind, const WindowTarget& target) {
  change(kind, target);
};

// Kinds reported as ignored. None of them has a change overload, so apply_window_change does
// nothing for them; the list is kept apart from the overloads, so adding an overload for one of
// them would not remove it from here.
template <class Kind>
inline constexpr bool kIgnored =
    std::is_same_v<Kind, W::RequestUserAttention> || std::is_same_v<Kind, W::SetEnabled> ||
    std::is_same_v<Kind, W::SetSkipTaskbar> || std::is_same_v<Kind, W::SetCursorGrab> ||
    std::is_same_v<Kind, W::SetCursorVisible> || std::is_same_v<Kind, W::SetCursorIcon> ||
    std::is_same_v<Kind, W::SetCursorPosition> || std::is_same_v<Kind, W::SetIgnoreCursorEvents> ||
    std::is_same_v<Kind, W::SetProgressBar> || std::is_same_v<Kind, W::SetBadgeCount> ||
    std::is_same_v<Kind, W::ReservedText> || std::is_same_v<Kind, W::SetTitleBarStyle> ||
    std::is_same_v<Kind, W::ReservedKind> || std::is_same_v<Kind, W::StartResizeDragging>;

} // namespace

bool is_ignored_window_change(const WindowRequest::Kind& kind) {
  // decay_t strips the const reference so the trait compares plain kind types.
  return std::visit([](const auto& held) { return kIgnored<std::decay_t<decltype(held)>>; }, kind);
}

void apply_window_change(WindowRequest::Kind& kind, const WindowTarget& target) {
  std::visit(
      [&target](auto& held) {
        // Resolved at compile time for each alternative; a kind with no change overload compiles
        // to nothing, whether or not it is in kIgnored.
        if constexpr (WindowChange<std::decay_t<decltype(held)>>) {
          change(held, target);
        }
      },
      kind);
}

} // namespace runtime
