// The message carried to the UI thread and run there by `dispatch_ui_message`.
//
// A message has one owner at a time and moves between threads whole; destroying it destroys
// what it carries (a reply sender inside is released, so the asking thread learns that no
// answer comes; an owned callable is released uncalled).
#pragma once

#include "runtime/cef_impl/webview_request.h"
#include "runtime/cef_impl/window_request.h"
#include "runtime/lib/unique_task.h"

#include "wendra/pending.h"
#include "wendra/run_loop_event.h"

#include <cstdint>
#include <variant>

namespace runtime {

struct UiMessage {
  struct RunClosure {
    UniqueTask callable;
  };
  // Creates a window and, when the pending window has one, its first web view. The framework's hook
  // is released uncalled once the window exists.
  struct OpenWindow {
    wendra::NewWindowSpec spec;
    UniqueTask creation_hook; // may be empty
    std::uint32_t window_id = 0;
    std::uint32_t webview_id = 0; // 0 without a pending web view
  };
  // Adds a web view to an existing window.
  struct OpenWebview {
    wendra::NewWebviewSpec spec;
    std::uint32_t window_id = 0;
    std::uint32_t webview_id = 0;
  };
  struct ToWindow {
    std::uint32_t window_id = 0;
    WindowRequest request;
  };
  struct ToWebview {
    std::uint32_t window_id = 0;
    std::uint32_t webview_id = 0;
    WebviewRequest request;
  };
  // Asks the application whether to exit; the code goes with the question.
  struct ExitRequest {
    std::int32_t code = 0;
  };
  // The framework's own value, handed back to it as `UserPayload`.
  struct AppEvent {
    wendra::UserEvent value;
  };
  // The remains of a posted message that was already taken out to run.
  struct Taken {};

  std::variant<RunClosure, OpenWindow, OpenWebview, ToWindow, ToWebview, ExitRequest, AppEvent,
               Taken>
      kind;
};

} // namespace runtime
