/*
 * Looks up windows and web views in the window table. `find_window` maps an id to its entry or
 * null, in const and mutable forms. The readers run under the table's read lock and return copies
 * of what they find, so callers hold no pointer into the table once the lock is released.
 */
#include "runtime/cef_impl/window_table.h"

namespace runtime {

const WindowEntry* find_window(const WindowTable& table, std::uint32_t window_id) {
  auto found = table.find(window_id);
  return found == table.end() ? nullptr : &found->second;
}

WindowEntry* find_window(WindowTable& table, std::uint32_t window_id) {
  auto found = table.find(window_id);
  return found == table.end() ? nullptr : &found->second;
}

// Empty when either the window or the web view is missing; otherwise a copy of the web view entry.
std::optional<WebviewEntry> read_webview_entry(const SharedRuntimeState& state,
                                               std::uint32_t window_id, std::uint32_t webview_id) {
  return read_window_table(state.windows,
                           [&](const WindowTable& table) -> std::optional<WebviewEntry> {
                             const WindowEntry* window = find_window(table, window_id);
                             const WebviewEntry* webview =
                                 window == nullptr ? nullptr : window->find_webview(webview_id);
                             if (webview == nullptr) {
                               return std::nullopt;
                             }
                             return *webview;
                           });
}

// Walks every window and returns the first web view with that browser id, together with its
// window's id; empty when none matches.
std::optional<FoundWebview> find_webview_by_browser_id(const SharedRuntimeState& state,
                                                       std::int32_t browser_id) {
  return read_window_table(
      state.windows, [&](const WindowTable& table) -> std::optional<FoundWebview> {
        for (const auto& [window_id, window] : table) {
          if (const WebviewEntry* webview = window.find_webview_by_browser_id(browser_id)) {
            return FoundWebview{window_id, *webview};
          }
        }
        return std::nullopt;
      });
}

// Counts only the table: a window whose end is still waiting to be told has already left it, which
// `no_window_left` checks separately.
bool window_table_empty(const SharedRuntimeState& state) {
  return read_window_table(state.windows, [](const WindowTable& table) { return table.empty(); });
}

} // namespace runtime
