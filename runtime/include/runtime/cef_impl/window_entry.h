// The window table's records: one `WindowEntry` per window the runtime made that is not gone
// yet, with one `WebviewEntry` per web view in it.
//
// Threads: the table is written on the UI thread only and read there and, by the search by
// browser, on the engine's I/O thread. An entry's own fields are guarded by the table's lock;
// its shared cells (attributes, listener maps, browser id, auto-resize state, DevTools target
// link) have locks of their own, taken after the table's. The entry methods call the engine and
// Windows: UI thread only.
// Destroying an entry releases its engine reference and its shares of the shared cells.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/native_target_link.h"
#include "runtime/cef_impl/script_with_hash.h"
#include "runtime/mutex_cell.h"
#include "runtime/thread_safe_cell.h"

#include "cef_api/cef_api.h"
#include "wendra/protocol.h"
#include "wendra/window_attributes.h"
#include "wendra/window_notice.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace runtime {

// A web view's place in its window while auto-resize is on: position and size as fractions of
// the window's extent. Switching auto-resize off keeps the fractions.
struct AutoResizeState {
  bool enabled = false;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  friend bool operator==(const AutoResizeState&, const AutoResizeState&) = default;
};

// A web view's coordinate (signed) or extent (unsigned) as a fraction of its window's extent, in
// 32-bit floats; a window of zero extent gives 0, never a division by zero.
inline float extent_fraction(std::int32_t value, std::uint32_t window_extent) {
  return window_extent == 0 ? 0.0f : static_cast<float>(value) / static_cast<float>(window_extent);
}
inline float extent_fraction(std::uint32_t value, std::uint32_t window_extent) {
  return window_extent == 0 ? 0.0f : static_cast<float>(value) / static_cast<float>(window_extent);
}

// An extent in a rectangle's int fields: what fits, a larger one clamped there.
inline int to_rect_extent(std::uint32_t value) {
  return value > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(value);
}

// A web view's custom protocols by name, fixed when the web view is made.
using ProtocolTable = std::map<std::string, std::shared_ptr<const wendra::ProtocolHandler>>;
using SharedProtocolTable = std::shared_ptr<const ProtocolTable>;

// Takes over a pending web view's handlers and puts each behind a shared reference.
SharedProtocolTable
share_protocol_handlers(std::map<std::string, wendra::ProtocolHandler> handlers);

// The web view is a browser view, a child view of a Views window.
struct BrowserView {
  EngineRef<cef_browser_view_t> view;
};
// The web view is a native browser: a child window of a Views window's native window, or the
// top-level browser of a browser window.
struct ChildBrowser {
  EngineRef<cef_browser_t> browser;
};

// Destroys a browser's native host window, which ends the browser (the last resort of a close
// its page keeps refusing); nothing for a browser without one. UI thread.
void destroy_host_window(cef_browser_t* browser);
using WebviewKind = std::variant<BrowserView, ChildBrowser>;

// A rectangle in device pixels.
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// Rectangles: `bounds`/`set_bounds` speak device-independent pixels for both kinds, so callers
// convert once; `physical_bounds` answers device pixels without converting what already is.
struct WebviewEntry {
  std::string label;
  WebviewKind kind;
  // The engine's id of the web view's browser; a browser view's is 0 until its browser exists.
  ThreadSafeCell<std::int32_t> browser_id_cell{0};
  MutexCell<AutoResizeState> auto_resize{AutoResizeState{}};
  SharedProtocolTable protocol_table = std::make_shared<const ProtocolTable>();
  ScriptList init_scripts = std::make_shared<const std::vector<ScriptWithHash>>();
  std::uint32_t webview_id = 0;
  // The DevTools target lookup of the web view's browser; empty until the first request.
  NativeTargetCell native_target_cell{std::nullopt};

  bool is_browser_view() const { return std::holds_alternative<BrowserView>(kind); }

  // A new reference to the web view's browser; empty while a browser view has none.
  EngineRef<cef_browser_t> browser() const;
  // The browser's engine id; -1 while a browser view has no browser.
  std::int32_t browser_id() const;
  void set_bounds(const cef_rect_t& dip) const;
  // Places a native browser's host window at device pixels as given (no round trip through
  // DIP, which could move it by a pixel); a browser view gets the rectangle in DIP.
  void set_physical_bounds(const PhysicalRect& pixels) const;
  cef_rect_t bounds() const;
  PhysicalRect physical_bounds() const;
  void set_visible(bool visible) const;
  // A native browser's host window moves under the new window's native window; a browser view
  // stays where it is.
  void reparent(cef_window_t* new_window) const;
  // Destroys a native browser's host window; a browser view stays in its window's view tree.
  void destroy() const;
  // A browser view's background; a native browser has none to set.
  void set_background_color(cef_color_t argb) const;
  // The device scale factor of the web view's display; 1.0 when it cannot be known or is not a
  // positive, finite, normal number.
  double scale_factor() const;
};

// The window is a Views window.
struct ViewsWindow {
  EngineRef<cef_window_t> window;
};
// The window is one native top-level browser, which sits in the window's only web view.
struct BrowserWindow {};
using WindowKind = std::variant<ViewsWindow, BrowserWindow>;

// A window's notice listeners by listener id, called in id order.
using NoticeListeners = std::map<std::uint32_t, wendra::WindowNoticeListener>;
using WebviewNoticeListeners = std::map<std::uint32_t, wendra::WebviewNoticeListener>;
// Listeners registered for a window's web views, by web-view id; the runtime never calls them.
using WebviewListenerRegistry =
    std::unordered_map<std::uint32_t, MutexCell<WebviewNoticeListeners>>;

struct WindowEntry {
  std::string label;
  WindowKind kind = BrowserWindow{};
  // Set once a close was decided; never cleared. Shared with the window's delegate.
  std::shared_ptr<std::atomic<bool>> closing_flag = std::make_shared<std::atomic<bool>>(false);
  // Set by the first report of the window's end, which alone tells of it and removes the entry:
  // the engine and the application may report the same end again before it is removed.
  bool end_reported = false;
  ThreadSafeCell<wendra::WindowAttributes> attributes{wendra::WindowAttributes{}};
  std::vector<WebviewEntry> webviews;
  MutexCell<NoticeListeners> notice_listeners{NoticeListeners{}};
  MutexCell<WebviewListenerRegistry> webview_listeners{WebviewListenerRegistry{}};

  bool is_views_window() const { return std::holds_alternative<ViewsWindow>(kind); }
  // A new reference to the Views window; empty for a browser window.
  EngineRef<cef_window_t> cef_window() const;
  // The first web view with the id, or null.
  const WebviewEntry* find_webview(std::uint32_t webview_id) const;
  WebviewEntry* find_webview(std::uint32_t webview_id);
  // The first web view whose browser-id cell holds the id, or null. A browser view without a
  // browser holds 0 and matches no real browser.
  const WebviewEntry* find_webview_by_browser_id(std::int32_t browser_id) const;
};

using WindowTable = std::unordered_map<std::uint32_t, WindowEntry>;

} // namespace runtime
