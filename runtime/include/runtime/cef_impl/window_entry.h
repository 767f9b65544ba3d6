// The window table's records: one `WindowEntry` per window the runtime created that is not gone
// yet, with its web views. The window code fills and changes them on the UI thread; the I/O
// thread reads them under the table's read lock. Destroying an entry releases its engine objects,
// web views and listeners.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/thread_safe_cell.h"

#include "wendra/window_attributes.h"
#include "wendra/window_notice.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace runtime {

struct WebviewEntry {
  std::uint32_t webview_id = 0;
  // The engine's identifier of the web view's browser; 0 until the browser exists.
  ThreadSafeCell<std::int32_t> browser_id_cell{0};
  // The browser view or the native browser.
  EngineRef<cef_base_ref_counted_t> engine_object;
};

struct WindowEntry {
  std::string label;
  // The engine's window; empty for a window that is itself one native browser.
  EngineRef<cef_window_t> window;
  std::vector<WebviewEntry> webviews;
  ThreadSafeCell<wendra::WindowAttributes> attributes{wendra::WindowAttributes{}};
  std::map<std::uint32_t, wendra::WindowNoticeListener> notice_listeners;
};

using WindowTable = std::unordered_map<std::uint32_t, WindowEntry>;

} // namespace runtime
