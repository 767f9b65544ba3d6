/*
 * Runs one UI-thread message according to its kind. The kinds are a closure, opening a window or a
 * webview, a request routed to a window or webview, the exit handshake, or an app value delivered
 * as a run-loop event. The branches are chosen at compile time per alternative, so a kind with no
 * branch compiles to no action.
 */
#include "runtime/cef_impl/dispatcher.h"

#include "runtime/cef_impl/webview_creation.h"
#include "runtime/cef_impl/webview_requests.h"
#include "runtime/cef_impl/window_creation.h"
#include "runtime/cef_impl/window_requests.h"
#include "runtime/lib/app_events.h"
#include "runtime/lib/thread_identity.h"

#include <type_traits>
#include <utility>

namespace runtime {

void dispatch_ui_message(const SharedRuntimeState& state, UiMessage message) {
  // Checked first, so every handler below runs on the UI thread.
  assert_ui_thread();
  // kind is bound by non-const reference, so specs, requests and values can be moved out of the
  // message.
  std::visit(
      [&](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, UiMessage::RunClosure>) {
          kind.callable.run();
        } else if constexpr (std::is_same_v<Kind, UiMessage::OpenWindow>) {
          // The spec is moved into open_window, leaving the message's copy empty.
          open_window(state, kind.window_id, kind.webview_id, std::move(kind.spec));
          // The framework's hook is released uncalled.
          kind.creation_hook = UniqueTask{};
        } else if constexpr (std::is_same_v<Kind, UiMessage::OpenWebview>) {
          open_webview(true, state, kind.window_id, kind.webview_id, std::move(kind.spec));
        } else if constexpr (std::is_same_v<Kind, UiMessage::ToWindow>) {
          apply_window_request(state, kind.window_id, std::move(kind.request));
        } else if constexpr (std::is_same_v<Kind, UiMessage::ToWebview>) {
          apply_webview_request(state, kind.window_id, kind.webview_id, std::move(kind.request));
        } else if constexpr (std::is_same_v<Kind, UiMessage::ExitRequest>) {
          run_exit_handshake(state, kind.code);
        } else if constexpr (std::is_same_v<Kind, UiMessage::AppEvent>) {
          // The app's value is wrapped as a UserPayload run-loop event before delivery.
          deliver_app_event(state, wendra::RunLoopEvent{
                                       wendra::RunLoopEvent::UserPayload{std::move(kind.value)}});
        }
        // Taken: nothing.
      },
      message.kind);
}

} // namespace runtime
