// Window creation: one pending window of the framework becomes a window of the runtime, either a
// Views window with the runtime's window delegate (and its first web view as a browser view), or
// one native top-level browser that is the window and its only web view. The framework asks for
// it through `post_create_window` (or `runtime_create_window` on the UI thread) and gets back the
// ids and the dispatchers of the new window and web view.
//
// `open_window`: UI thread only. The window table's write lock is taken only after the engine made
// the window or browser, and only to enter it.
#pragma once

#include "runtime/lib/cef_runtime.h"
#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/shared_state.h"
#include "runtime/lib/unique_task.h"
#include "runtime/lib/webview_dispatcher.h"
#include "runtime/lib/window_dispatcher.h"

#include "lib/result.h"
#include "wendra/runtime_error.h"

#include "wendra/pending.h"

#include <cstdint>
#include <optional>
#include <string>

namespace runtime {

inline constexpr const char* kWindowFailedMessage = "Failed to create window";
inline constexpr const char* kBrowserWindowWithoutWebviewMessage =
    "unexpected browser_window without webview config";

// A browser window whose browser the engine does not make is reported on standard error and
// counts as gone: when no other window exists the exit handshake runs, so the process does not
// wait for ever without a window. Once the run loop has taken its `Exit` (`windows_may_open`),
// nothing is made and the pending window is released: the shutdown closes every window before
// the engine shuts down, and one made after it began would stay open.
void open_window(const SharedRuntimeState& state, std::uint32_t window_id, std::uint32_t webview_id,
                 wendra::NewWindowSpec spec);

// The web view created with a window: it bears the window's label.
struct CreatedWebview {
  std::string label;
  WebviewDispatcher dispatcher;
  bool use_https_scheme = false;
};

// What the framework learns of a window it asked for. It does not tell whether creation
// succeeded on the UI thread: the dispatchers then address a window that does not exist.
struct CreatedWindow {
  std::string label;
  WindowDispatcher dispatcher;
  std::optional<CreatedWebview> webview;
  std::uint32_t window_id = 0; // the dispatcher's
};

// Creates the window at once in the calling thread, which must be the UI thread (not checked
// here). The after-creation hook is released uncalled. Once the run loop has taken its `Exit`,
// the creation is refused as a post is: `FailedToSendMessage`, nothing handed out, the ids drawn
// stay used.
sigmo::Result<CreatedWindow, wendra::RuntimeError>
runtime_create_window(const CefRuntime& runtime, wendra::NewWindowSpec spec,
                      UniqueTask creation_hook = {});
sigmo::Result<CreatedWindow, wendra::RuntimeError>
runtime_create_window(const UiDispatchHandle& handle, wendra::NewWindowSpec spec,
                      UniqueTask creation_hook = {});

// Asks the UI thread to create the window; any thread. On the UI thread the window exists (or
// its creation failed) when this returns; elsewhere it is created later. A post the engine
// refuses, or any creation once the run loop has taken its `Exit`, answers
// `FailedToSendMessage` and hands out nothing (the ids drawn stay used). A window asked for
// earlier and still queued then is not made: its dispatchers address no window.
sigmo::Result<CreatedWindow, wendra::RuntimeError>
post_create_window(const UiDispatchHandle& handle, wendra::NewWindowSpec spec,
                   UniqueTask creation_hook = {});

} // namespace runtime
