/*
 * Moves, resizes and reports a web view, and keeps a native child browser's auto-resize fractions
 * in step. Each setter first copies the web view and its window out of the shared table. It then
 * applies only the given parts of position and size, in device-independent units for a browser
 * view or in device pixels for a child browser. For a child browser with auto-resize on, the
 * fractions for the changed parts are recomputed from its new place. Queries answer in physical
 * pixels, or send a missing reply once the web view is gone.
 */
#include "runtime/cef_impl/webview_geometry.h"

#include "runtime/cef_impl/platform_helpers.h"
#include "runtime/cef_impl/window_geometry.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/numeric_conversions.h"
#include "runtime/lib/thread_identity.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace runtime {
namespace {

// A web view and its window, copied out of the table.
struct Placed {
  WebviewEntry webview;
  EngineRef<cef_window_t> window; // empty for a browser window
};

// Both are copied inside read_window_table, so later work on them does not hold the table. Nullopt
// comes back when either the window or the web view is gone.
std::optional<Placed> read_placed(const WebviewTarget& target) {
  return read_window_table(
      target.state.windows, [&](const WindowTable& table) -> std::optional<Placed> {
        const WindowEntry* window = find_window(table, target.window_id);
        const WebviewEntry* webview =
            window == nullptr ? nullptr : window->find_webview(target.webview_id);
        if (webview == nullptr) {
          return std::nullopt;
        }
        return Placed{*webview, window->cef_window()};
      });
}

// What a setter changes; an absent part keeps the web view's current value.
struct PlaceChange {
  std::optional<wendra::Position> position;
  std::optional<wendra::Size> size;
};

// Device-independent values for a browser view.
void apply_in_dip(const PlaceChange& change, double scale, cef_rect_t& dip) {
  // Physical values are divided by the scale and logical ones are kept. For example, a physical
  // position of (300, 120) at scale 1.5 becomes (200, 80) in DIP.
  if (change.position) {
    std::visit(
        [&](const auto& p) {
          const double divisor =
              std::is_same_v<std::decay_t<decltype(p)>, wendra::PhysicalPosition> ? scale : 1.0;
          dip.x = round_to_i32(p.x / divisor);
          dip.y = round_to_i32(p.y / divisor);
        },
        *change.position);
  }
  if (change.size) {
    std::visit(
        [&](const auto& s) {
          const double divisor =
              std::is_same_v<std::decay_t<decltype(s)>, wendra::PhysicalSize> ? scale : 1.0;
          dip.width = to_rect_extent(round_to_u32(s.width / divisor));
          dip.height = to_rect_extent(round_to_u32(s.height / divisor));
        },
        *change.size);
  }
}

// Device pixels for a native child browser.
void apply_in_pixels(const PlaceChange& change, double scale, PhysicalRect& pixels) {
  // The reverse of apply_in_dip: logical values are multiplied by the scale, so a logical width of
  // 100 at scale 1.25 becomes 125 pixels.
  if (change.position) {
    if (const auto* logical = std::get_if<wendra::LogicalPosition>(&*change.position)) {
      pixels.x = round_to_i32(logical->x * scale);
      pixels.y = round_to_i32(logical->y * scale);
    } else {
      const auto& physical = std::get<wendra::PhysicalPosition>(*change.position);
      pixels.x = physical.x;
      pixels.y = physical.y;
    }
  }
  if (change.size) {
    if (const auto* logical = std::get_if<wendra::LogicalSize>(&*change.size)) {
      pixels.width = round_to_u32(logical->width * scale);
      pixels.height = round_to_u32(logical->height * scale);
    } else {
      const auto& physical = std::get<wendra::PhysicalSize>(*change.size);
      pixels.width = physical.width;
      pixels.height = physical.height;
    }
  }
}

HWND native_window_of(const EngineRef<cef_window_t>& window) {
  return call_method(window.get(), &cef_window_t::get_window_handle);
}

// The fractions the change touched follow the new place while auto-resize is on.
void follow_with_fractions(const Placed& placed, const PlaceChange& change,
                           const PhysicalRect& pixels) {
  if (!placed.window) {
    return; // a browser window has no extent to follow
  }
  placed.webview.auto_resize.with_lock([&](AutoResizeState& state) {
    if (!state.enabled) {
      return;
    }
    // Fractions are measured against the parent's current client area, but only the pair the
    // change touched is stored. A move therefore keeps the width and height fractions the web view
    // already had.
    const AutoResizeState now = auto_resize_fractions(native_window_of(placed.window), pixels);
    if (change.position) {
      state.x = now.x;
      state.y = now.y;
    }
    if (change.size) {
      state.width = now.width;
      state.height = now.height;
    }
  });
}

void place_webview(const WebviewTarget& target, const PlaceChange& change) {
  assert_ui_thread();
  std::optional<Placed> placed = read_placed(target);
  if (!placed) {
    return;
  }
  const WebviewEntry& webview = placed->webview;
  // A browser view returns before follow_with_fractions, so its position never feeds auto-resize
  // fractions.
  if (webview.is_browser_view()) {
    cef_rect_t dip = webview.bounds();
    // A browser view converts with its window's scale, while a child browser below uses its own
    // scale_factor.
    apply_in_dip(change, window_scale(placed->window.get()), dip);
    webview.set_bounds(dip);
    return;
  }
  PhysicalRect pixels = webview.physical_bounds();
  apply_in_pixels(change, webview.scale_factor(), pixels);
  webview.set_physical_bounds(pixels);
  follow_with_fractions(*placed, change, pixels);
}

// Answers the part of the web view's rectangle in device pixels that `project` picks.
template <class T, class Project>
void answer_physical(const WebviewTarget& target, const ReplyTo<T>& reply, Project project) {
  // A web view that is no longer found gets send_missing instead of a value.
  std::optional<WebviewEntry> entry = target.read();
  if (!entry) {
    send_missing(reply);
    return;
  }
  send_reply(reply, project(entry->physical_bounds()));
}

} // namespace

// X and width are taken as fractions of the client width, and y and height as fractions of the
// client height; the returned state comes out enabled.
AutoResizeState auto_resize_fractions(HWND parent, const PhysicalRect& rect) {
  const wendra::PhysicalSize client = window_client_rect(parent);
  return {true, extent_fraction(rect.x, client.width), extent_fraction(rect.y, client.height),
          extent_fraction(rect.width, client.width), extent_fraction(rect.height, client.height)};
}

void set_webview_position(const WebviewTarget& target, const wendra::Position& position) {
  place_webview(target, PlaceChange{position, std::nullopt});
}

void set_webview_size(const WebviewTarget& target, const wendra::Size& size) {
  place_webview(target, PlaceChange{std::nullopt, size});
}

void set_webview_bounds(const WebviewTarget& target, const wendra::Rect& bounds) {
  place_webview(target, PlaceChange{bounds.position, bounds.size});
}

void set_webview_auto_resize(const WebviewTarget& target, bool enabled) {
  assert_ui_thread();
  std::optional<Placed> placed = read_placed(target);
  // Auto-resize applies only to child browsers. Turning it off just clears the flag and leaves the
  // stored fractions as they were.
  if (!placed || placed->webview.is_browser_view()) {
    return;
  }
  if (!enabled) {
    placed->webview.auto_resize.with_lock([](AutoResizeState& state) { state.enabled = false; });
    return;
  }
  // Turning it on needs a host window whose client area the fractions are measured against.
  if (!placed->window) {
    return;
  }
  const AutoResizeState fractions =
      auto_resize_fractions(native_window_of(placed->window), placed->webview.physical_bounds());
  // The whole state is replaced, which also sets enabled, since auto_resize_fractions returns it
  // as true.
  placed->webview.auto_resize.with_lock([&](AutoResizeState& state) { state = fractions; });
}

void webview_bounds(const WebviewTarget& target, const ReplyTo<wendra::Rect>& reply) {
  answer_physical(target, reply, [](const PhysicalRect& pixels) {
    return wendra::Rect{wendra::PhysicalPosition{pixels.x, pixels.y},
                        wendra::PhysicalSize{pixels.width, pixels.height}};
  });
}

void webview_position(const WebviewTarget& target, const ReplyTo<wendra::PhysicalPosition>& reply) {
  answer_physical(target, reply, [](const PhysicalRect& pixels) {
    return wendra::PhysicalPosition{pixels.x, pixels.y};
  });
}

void webview_size(const WebviewTarget& target, const ReplyTo<wendra::PhysicalSize>& reply) {
  answer_physical(target, reply, [](const PhysicalRect& pixels) {
    return wendra::PhysicalSize{pixels.width, pixels.height};
  });
}

} // namespace runtime
