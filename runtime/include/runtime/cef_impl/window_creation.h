// Window creation: one pending window of the framework becomes a window of the runtime, either a
// Views window with the runtime's window delegate (and its first web view as a browser view), or
// one native top-level browser that is the window and its only web view.
//
// UI thread only. The window table's write lock is taken only after the engine made the window
// or browser, and only to enter it.
#pragma once

#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/shared_state.h"

#include "wendra/pending.h"

#include <cstdint>
#include <string>

namespace runtime {

inline constexpr const char* kWindowFailedMessage = "Failed to create window";
inline constexpr const char* kBrowserWindowWithoutWebviewMessage =
    "unexpected browser_window without webview config";

// A browser window whose browser the engine does not make is reported on standard error and
// counts as gone: when no other window exists the exit handshake runs, so the process does not
// wait for ever without a window.
void open_window(const SharedRuntimeState& state, std::uint32_t window_id, std::uint32_t webview_id,
                 wendra::NewWindowSpec spec);

// What the framework learns of a window it created itself; it does not tell whether creation
// succeeded.
struct CreatedWindow {
  std::uint32_t window_id = 0;
  std::uint32_t webview_id = 0; // 0 without a web view
  std::string label;
  UiDispatchHandle handle;
};

// The framework's own window creation on the UI thread: draws the ids and creates the window
// at once.
CreatedWindow runtime_create_window(const UiDispatchHandle& handle, wendra::NewWindowSpec spec);

} // namespace runtime
