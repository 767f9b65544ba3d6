#include "runtime/cef_impl/dispatcher.h"

#include "runtime/lib/app_events.h"
#include "runtime/lib/thread_identity.h"

#include <type_traits>
#include <utility>

namespace runtime {

void dispatch_ui_message(const SharedRuntimeState& state, UiMessage message) {
  assert_ui_thread();
  std::visit(
      [&](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, UiMessage::RunClosure>) {
          kind.callable.run();
        } else if constexpr (std::is_same_v<Kind, UiMessage::ExitRequest>) {
          run_exit_handshake(state, kind.code);
        } else if constexpr (std::is_same_v<Kind, UiMessage::AppEvent>) {
          deliver_app_event(state, wendra::RunLoopEvent{
                                       wendra::RunLoopEvent::UserPayload{std::move(kind.value)}});
        }
        // Taken: nothing.
      },
      message.kind);
}

} // namespace runtime
