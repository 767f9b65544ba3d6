/*
 * Answers window queries on the UI thread, each with an `answer` overload that `std::visit` picks
 * at compile time. Queries that need a window get a `WindowTarget` looked up by the caller.
 * Engine-window reads go through `from_engine_window`, which answers the send-failure error for a
 * target that is not a views window, while the decorated-style flags and the theme come from the
 * attribute record. Two concepts tell which request kinds have such an overload. For any other
 * kind, `answer_window_query` and `answer_windowless_query` return false, so the caller passes
 * that kind on. Each reply is sent once, and its send result is ignored.
 */
#include "runtime/cef_impl/window_queries.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/platform_helpers.h"
#include "runtime/cef_impl/request_replies.h"
#include "runtime/cef_impl/window_attributes.h"
#include "runtime/cef_impl/window_geometry.h"
#include "runtime/cef_webview/windows.h"
#include "runtime/lib/reply.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace runtime {
namespace {

using W = WindowRequest;
using wendra::MonitorRecord;
using wendra::WindowAttributes;

// The one error reply used whenever a question cannot be answered, whatever value type was
// expected.
template <class T> Reply<T> not_sent() {
  return Reply<T>(sigmo::Err{wendra::RuntimeError::failed_to_send_message()});
}

// What `read` makes of the engine window; a browser window has none to ask.
template <class Read>
auto from_engine_window(const WindowTarget& target, Read read)
    -> Reply<std::invoke_result_t<Read, cef_window_t*>> {
  using T = std::invoke_result_t<Read, cef_window_t*>;
  // A non-views target never reaches `read`, so `read` may assume an engine window.
  if (!target.is_views_window()) {
    return not_sent<T>();
  }
  return read(target.window.get());
}

// One flag of the engine window: true exactly when the method answers 1.
template <class Slot> Reply<bool> engine_flag(const WindowTarget& target, Slot slot) {
  // Any other answer, including a nonzero value other than 1, reads as false.
  return from_engine_window(
      target, [slot](cef_window_t* window) { return call_method(window, slot) == 1; });
}

// One flag of the attribute record; a flag never set answers true.
Reply<bool> attribute_flag(const WindowTarget& target,
                           std::optional<bool> WindowAttributes::*flag) {
  return read_window_attributes(target.attributes, [flag](const WindowAttributes& attributes) {
    // The member pointer picks one optional field; for example, `&WindowAttributes::resizable`
    // answers true until the field is set to false.
    return (attributes.*flag).value_or(true);
  });
}

// The display scale for converting the window's bounds; 1.0 without a display.
double bounds_scale(cef_window_t* window) {
  return window_scale_factor(window).value_or(1.0);
}

wendra::PhysicalPosition window_position(cef_window_t* window) {
  // Both inner and outer position answer this, the origin of the view's bounds converted with the
  // display scale.
  return physical_position(call_method(as_view(window), &cef_view_t::get_bounds),
                           bounds_scale(window));
}

wendra::PhysicalSize window_outer_size(cef_window_t* window) {
  // The view's bounds scaled to pixels give the outer size; the inner size reads the native client
  // rectangle instead.
  return physical_size(call_method(as_view(window), &cef_view_t::get_bounds), bounds_scale(window));
}

std::string window_title(cef_window_t* window) {
  cef_string_userfree_t title = call_method(window, &cef_window_t::get_title);
  // A null title answers an empty string instead of an error.
  return title == nullptr ? std::string{} : take_userfree_string(title);
}

// The engine's bounds of a window are device-independent, so the display is matched in those
// units: matched as pixels, a window on a scaled display would be taken for one elsewhere.
std::optional<MonitorRecord> window_current_monitor(cef_window_t* window) {
  const cef_rect_t bounds = call_method(as_view(window), &cef_view_t::get_bounds);
  auto display = EngineRef<cef_display_t>::adopt(cef_display_get_matching_bounds(&bounds, 0));
  // No matching display is still a successful reply, carrying no monitor.
  if (!display) {
    return std::nullopt;
  }
  return display_to_monitor(display.get());
}

// ---- the answers, one per query kind that looks the window up ----

Reply<double> answer(const W::ScaleFactor&, const WindowTarget& target) {
  // Unlike the bounds readers, a missing scale factor is an error here rather than a default of
  // 1.0.
  if (!target.is_views_window()) {
    return not_sent<double>();
  }
  const std::optional<double> scale = window_scale_factor(target.window.get());
  return scale ? Reply<double>(*scale) : not_sent<double>();
}

Reply<wendra::PhysicalPosition> answer(const W::InnerPosition&, const WindowTarget& target) {
  return from_engine_window(target, window_position);
}

Reply<wendra::PhysicalPosition> answer(const W::OuterPosition&, const WindowTarget& target) {
  return from_engine_window(target, window_position);
}

Reply<wendra::PhysicalSize> answer(const W::InnerSize&, const WindowTarget& target) {
  // Taken from the native window's client rectangle, not the engine's bounds, and no display scale
  // is applied in this lambda.
  return from_engine_window(target, [](cef_window_t* window) {
    return window_client_rect(call_method(window, &cef_window_t::get_window_handle));
  });
}

Reply<wendra::PhysicalSize> answer(const W::OuterSize&, const WindowTarget& target) {
  return from_engine_window(target, window_outer_size);
}

Reply<bool> answer(const W::IsFullscreen&, const WindowTarget& target) {
  return engine_flag(target, &cef_window_t::is_fullscreen);
}

Reply<bool> answer(const W::IsMinimized&, const WindowTarget& target) {
  return engine_flag(target, &cef_window_t::is_minimized);
}

Reply<bool> answer(const W::IsMaximized&, const WindowTarget& target) {
  return engine_flag(target, &cef_window_t::is_maximized);
}

Reply<bool> answer(const W::IsFocused&, const WindowTarget& target) {
  return engine_flag(target, &cef_window_t::is_active);
}

Reply<bool> answer(const W::IsAlwaysOnTop&, const WindowTarget& target) {
  return engine_flag(target, &cef_window_t::is_always_on_top);
}

Reply<bool> answer(const W::IsVisible&, const WindowTarget& target) {
  return from_engine_window(target, [](cef_window_t* window) {
    return call_method(as_view(window), &cef_view_t::is_visible) == 1;
  });
}

Reply<bool> answer(const W::IsDecorated&, const WindowTarget& target) {
  return attribute_flag(target, &WindowAttributes::decorations);
}

Reply<bool> answer(const W::IsResizable&, const WindowTarget& target) {
  return attribute_flag(target, &WindowAttributes::resizable);
}

Reply<bool> answer(const W::IsMaximizable&, const WindowTarget& target) {
  return attribute_flag(target, &WindowAttributes::maximizable);
}

Reply<bool> answer(const W::IsMinimizable&, const WindowTarget& target) {
  return attribute_flag(target, &WindowAttributes::minimizable);
}

Reply<bool> answer(const W::IsClosable&, const WindowTarget& target) {
  return attribute_flag(target, &WindowAttributes::closable);
}

Reply<wendra::WindowTheme> answer(const W::Theme&, const WindowTarget& target) {
  return read_window_attributes(target.attributes, [](const WindowAttributes& attributes) {
    // An unset theme reports Light.
    return attributes.theme.value_or(wendra::WindowTheme::Light);
  });
}

Reply<std::string> answer(const W::Title&, const WindowTarget& target) {
  return from_engine_window(target, window_title);
}

Reply<std::optional<MonitorRecord>> answer(const W::CurrentMonitor&, const WindowTarget& target) {
  return from_engine_window(target, window_current_monitor);
}

wendra::NativeHandleResult answer(const W::NativeHandle&, const WindowTarget& target) {
  // The only target query that skips the views-window check: a null native handle answers
  // `HandleUnavailable` instead of an error reply.
  HWND handle = call_method(target.window.get(), &cef_window_t::get_window_handle);
  if (handle == nullptr) {
    return wendra::HandleUnavailable{};
  }
  return wendra::NativeWindowHandle{handle};
}

// Met by every request kind that has an `answer(kind, target)` overload whose result its reply can
// send.
template <class Kind>
concept TargetQuery = requires(Kind& kind, const WindowTarget& target) {
  kind.reply.send(answer(kind, target));
};

// ---- the queries that look no window up ----

Reply<std::optional<MonitorRecord>> answer(const W::PrimaryMonitor&) {
  return primary_monitor();
}

Reply<std::optional<MonitorRecord>> answer(const W::MonitorFromPoint& kind) {
  return monitor_from_point(kind.x, kind.y);
}

Reply<std::vector<MonitorRecord>> answer(const W::AvailableMonitors&) {
  return available_monitors();
}

Reply<bool> answer(const W::IsEnabled&) {
  // Every window is reported enabled; no state is read.
  return true;
}

// Met by every request kind answerable from `answer(kind)` alone, with no window to look up.
template <class Kind>
concept WindowlessQuery = requires(Kind& kind) {
  kind.reply.send(answer(kind));
};

} // namespace

// True when `kind` was a windowless query and its reply was sent; false leaves `kind` untouched
// for the next handler.
bool answer_windowless_query(WindowRequest::Kind& kind) {
  return std::visit(
      [](auto& held) {
        if constexpr (WindowlessQuery<std::decay_t<decltype(held)>>) {
          auto value = answer(held);
          (void)held.reply.send(std::move(value));
          return true;
        } else {
          return false;
        }
      },
      kind);
}

// A target query with no target still counts as handled, because `answer_kind_missing` answers it.
// False means `kind` is no query at all.
bool answer_window_query(WindowRequest::Kind& kind, const std::optional<WindowTarget>& target) {
  return std::visit(
      [&target](auto& held) {
        if constexpr (TargetQuery<std::decay_t<decltype(held)>>) {
          if (!target) {
            answer_kind_missing(held);
            return true;
          }
          // Built first: the attribute record's lock is gone before the asker is woken.
          auto value = answer(held, *target);
          (void)held.reply.send(std::move(value));
          return true;
        } else {
          return false;
        }
      },
      kind);
}

} // namespace runtime
