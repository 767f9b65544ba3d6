// Lookups in the window table (the `windows` cell of the shared state).
//
// The functions that take the state take the table's read lock for the lookup only and answer
// copies: a `WebviewEntry` copy holds its own engine reference and its own share of every
// shared field, so the caller may call the engine after the lock is gone. The search by browser
// runs on the UI thread and on the engine's I/O thread; the others on the UI thread. A poisoned
// table or browser-id cell is fatal.
#pragma once

#include "runtime/cef_impl/window_entry.h"
#include "runtime/lib/shared_state.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace runtime {

// Calls `read` with the table under its read lock, held for that call only, and answers what it
// answers. Waits while a writer holds or awaits the lock; a poisoned table is fatal.
template <class Read>
auto read_window_table(const ThreadSafeCell<WindowTable>& windows, Read&& read) {
  return windows.with_read(std::forward<Read>(read));
}

// The window's entry in a table the caller holds, or null.
const WindowEntry* find_window(const WindowTable& table, std::uint32_t window_id);
WindowEntry* find_window(WindowTable& table, std::uint32_t window_id);

// A copy of the first web view with `webview_id` in window `window_id`; none when either is
// missing.
std::optional<WebviewEntry> read_webview_entry(const SharedRuntimeState& state,
                                               std::uint32_t window_id, std::uint32_t webview_id);

struct FoundWebview {
  std::uint32_t window_id = 0;
  WebviewEntry webview; // a copy
};

// The first web view of any window whose browser-id cell holds `browser_id`, with its window's
// id; none when no web view matches.
std::optional<FoundWebview> find_webview_by_browser_id(const SharedRuntimeState& state,
                                                       std::int32_t browser_id);

// Whether the table holds no window.
bool window_table_empty(const SharedRuntimeState& state);

} // namespace runtime
