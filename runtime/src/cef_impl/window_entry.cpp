/*
 * Places, sizes, shows and looks up webviews of two kinds. Browser views are engine views
 * positioned in DIP, with their scale taken from the display. Child browsers sit in a native host
 * window positioned in device pixels, with their scale taken from that window's DPI. by_kind
 * dispatches each operation to the matching branch, converting between DIP and pixels with the
 * right scale. WindowEntry adds lookups of its webviews by webview id and by cached browser id.
 */
#include "runtime/cef_impl/window_entry.h"

#include "runtime/cef_impl/window_dpi.h"
#include "runtime/lib/numeric_conversions.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace runtime {
namespace {

// An engine rectangle's extent read as unsigned, as the engine's sizes are.
std::uint32_t extent(int value) {
  return static_cast<std::uint32_t>(value);
}

PhysicalRect scale_rect(const cef_rect_t& rect, double scale) {
  // Example: x = 10 and width = 200 at scale 1.5 give 15 and 300.
  return {round_to_i32(rect.x * scale), round_to_i32(rect.y * scale),
          round_to_u32(extent(rect.width) * scale), round_to_u32(extent(rect.height) * scale)};
}

cef_view_t* view_of(const BrowserView& kind) {
  // The browser view's base view, or null when it holds no view.
  return kind.view ? &kind.view.get()->base : nullptr;
}

// The native window that hosts a browser; null without a host.
HWND host_window(cef_browser_t* browser) {
  EngineRef<cef_browser_host_t> host =
      EngineRef<cef_browser_host_t>::adopt(call_method(browser, &cef_browser_t::get_host));
  return call_method(host.get(), &cef_browser_host_t::get_window_handle);
}

void set_host_window_pos(cef_browser_t* browser, const PhysicalRect& rect) {
  HWND host = host_window(browser);
  if (host == nullptr) {
    return;
  }
  // Leaves the z-order and activation alone. SWP_ASYNCWINDOWPOS keeps the call from waiting on the
  // host window's thread.
  if (!SetWindowPos(host, nullptr, rect.x, rect.y, to_rect_extent(rect.width),
                    to_rect_extent(rect.height),
                    SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS)) {
    (void)GetLastError(); // a placement the system refuses has no effect
  }
}

void set_host_window_parent(cef_browser_t* browser, cef_window_t* new_window) {
  HWND parent = call_method(new_window, &cef_window_t::get_window_handle);
  // Moves the host window under the new window's native handle.
  if (SetParent(host_window(browser), parent) == nullptr) {
    (void)GetLastError();
  }
}

// The host window's client area placed in its parent's client coordinates (the screen's without
// a parent).
PhysicalRect host_window_client_rect(cef_browser_t* browser) {
  HWND host = host_window(browser);
  if (host == nullptr) {
    return {};
  }
  RECT client{};
  // A failed read leaves a zero-sized rectangle at the host's origin.
  if (!GetClientRect(host, &client)) {
    client = RECT{};
  }
  POINT corner{client.left, client.top};
  // The client area's top-left corner is mapped into the parent's coordinates.
  MapWindowPoints(host, GetParent(host), &corner, 1);
  return {corner.x, corner.y, static_cast<std::uint32_t>(client.right - client.left),
          static_cast<std::uint32_t>(client.bottom - client.top)};
}

double host_scale_factor(cef_browser_t* browser) {
  HWND host = host_window(browser);
  return host == nullptr
             ? 1.0
             : checked_scale_factor(window_dpi(host) / static_cast<double>(kDefaultDpi));
}

double view_scale_factor(cef_view_t* view) {
  EngineRef<cef_window_t> window =
      EngineRef<cef_window_t>::adopt(call_method(view, &cef_view_t::get_window));
  EngineRef<cef_display_t> display =
      EngineRef<cef_display_t>::adopt(call_method(window.get(), &cef_window_t::get_display));
  // Without a window or display the scale is 1.0.
  if (!display) {
    return 1.0;
  }
  return checked_scale_factor(call_method(display.get(), &cef_display_t::get_device_scale_factor));
}

template <class OnView, class OnBrowser>
auto by_kind(const WebviewKind& kind, OnView on_view, OnBrowser on_browser) {
  // Both callables must return the same type, or the auto return type cannot be deduced.
  if (const auto* view = std::get_if<BrowserView>(&kind)) {
    return on_view(view_of(*view));
  }
  return on_browser(std::get<ChildBrowser>(kind).browser.get());
}

} // namespace

void destroy_host_window(cef_browser_t* browser) {
  if (!DestroyWindow(host_window(browser))) {
    (void)GetLastError();
  }
}

// Each handler is moved into its own shared const pointer, and the finished table is shared as
// const.
SharedProtocolTable
share_protocol_handlers(std::map<std::string, wendra::ProtocolHandler> handlers) {
  ProtocolTable table;
  for (auto& [name, handler] : handlers) {
    table.emplace(name, std::make_shared<const wendra::ProtocolHandler>(std::move(handler)));
  }
  return std::make_shared<const ProtocolTable>(std::move(table));
}

// A browser view is asked for its browser on every call. A child browser returns its stored
// reference.
EngineRef<cef_browser_t> WebviewEntry::browser() const {
  if (const auto* view = std::get_if<BrowserView>(&kind)) {
    return EngineRef<cef_browser_t>::adopt(
        call_method(view->view.get(), &cef_browser_view_t::get_browser));
  }
  return std::get<ChildBrowser>(kind).browser;
}

// Without a browser the id is -1.
std::int32_t WebviewEntry::browser_id() const {
  EngineRef<cef_browser_t> found = browser();
  if (!found) {
    return -1;
  }
  return call_method(found.get(), &cef_browser_t::get_identifier);
}

void WebviewEntry::set_bounds(const cef_rect_t& dip) const {
  by_kind(
      kind, [&](cef_view_t* view) { call_method(view, &cef_view_t::set_bounds, &dip); },
      [&](cef_browser_t* browser) {
        // The host window lives in device pixels.
        set_host_window_pos(browser, scale_rect(dip, host_scale_factor(browser)));
      });
}

void WebviewEntry::set_physical_bounds(const PhysicalRect& pixels) const {
  by_kind(
      kind,
      [&](cef_view_t* view) {
        const double scale = view_scale_factor(view);
        // Example: 300 px at scale 1.5 becomes 200 DIP.
        const cef_rect_t dip{round_to_i32(pixels.x / scale), round_to_i32(pixels.y / scale),
                             to_rect_extent(round_to_u32(pixels.width / scale)),
                             to_rect_extent(round_to_u32(pixels.height / scale))};
        call_method(view, &cef_view_t::set_bounds, &dip);
      },
      [&](cef_browser_t* browser) { set_host_window_pos(browser, pixels); });
}

cef_rect_t WebviewEntry::bounds() const {
  return by_kind(
      kind, [](cef_view_t* view) { return call_method(view, &cef_view_t::get_bounds); },
      [](cef_browser_t* browser) {
        // The host's client area in pixels, converted to DIP with the host's own DPI scale.
        const PhysicalRect physical = host_window_client_rect(browser);
        const double scale = host_scale_factor(browser);
        return cef_rect_t{round_to_i32(physical.x / scale), round_to_i32(physical.y / scale),
                          to_rect_extent(round_to_u32(physical.width / scale)),
                          to_rect_extent(round_to_u32(physical.height / scale))};
      });
}

PhysicalRect WebviewEntry::physical_bounds() const {
  return by_kind(
      kind,
      [](cef_view_t* view) {
        // The view's DIP bounds, scaled up by its display's scale factor.
        return scale_rect(call_method(view, &cef_view_t::get_bounds), view_scale_factor(view));
      },
      [](cef_browser_t* browser) { return host_window_client_rect(browser); });
}

void WebviewEntry::set_visible(bool visible) const {
  by_kind(
      kind, [&](cef_view_t* view) { call_method(view, &cef_view_t::set_visible, visible ? 1 : 0); },
      [&](cef_browser_t* browser) {
        // A child browser without a host window is left as it is.
        if (HWND host = host_window(browser); host != nullptr) {
          ShowWindow(host, visible ? SW_SHOW : SW_HIDE);
        }
      });
}

void WebviewEntry::reparent(cef_window_t* new_window) const {
  // Only child browsers have a host window to move, so browser views are untouched.
  if (const auto* child = std::get_if<ChildBrowser>(&kind)) {
    set_host_window_parent(child->browser.get(), new_window);
  }
}

void WebviewEntry::destroy() const {
  // Only a child browser's host window is destroyed. Browser views are left alone.
  if (const auto* child = std::get_if<ChildBrowser>(&kind)) {
    destroy_host_window(child->browser.get());
  }
}

void WebviewEntry::set_background_color(cef_color_t argb) const {
  // Child browsers ignore the background colour.
  if (const auto* view = std::get_if<BrowserView>(&kind)) {
    call_method(view_of(*view), &cef_view_t::set_background_color, argb);
  }
}

double WebviewEntry::scale_factor() const {
  return by_kind(
      kind, [](cef_view_t* view) { return view_scale_factor(view); },
      [](cef_browser_t* browser) { return host_scale_factor(browser); });
}

EngineRef<cef_window_t> WindowEntry::cef_window() const {
  // Only a Views window has an engine window. Other kinds get an empty reference.
  if (const auto* views = std::get_if<ViewsWindow>(&kind)) {
    return views->window;
  }
  return {};
}

const WebviewEntry* WindowEntry::find_webview(std::uint32_t webview_id) const {
  for (const WebviewEntry& webview : webviews) {
    if (webview.webview_id == webview_id) {
      return &webview;
    }
  }
  return nullptr;
}

WebviewEntry* WindowEntry::find_webview(std::uint32_t webview_id) {
  // Reuses the const lookup and drops the const from the found entry.
  return const_cast<WebviewEntry*>(std::as_const(*this).find_webview(webview_id));
}

const WebviewEntry* WindowEntry::find_webview_by_browser_id(std::int32_t browser_id) const {
  for (const WebviewEntry& webview : webviews) {
    // Compares the id cached in browser_id_cell, read under its lock, without asking the engine.
    // The first match wins.
    const std::int32_t held =
        webview.browser_id_cell.with_read([](const std::int32_t& id) { return id; });
    if (held == browser_id) {
      return &webview;
    }
  }
  return nullptr;
}

} // namespace runtime
