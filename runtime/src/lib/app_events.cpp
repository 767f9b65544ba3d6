#include "runtime/lib/app_events.h"

#include "runtime/lib/thread_identity.h"

#include "lib/fatal.h"

#include <utility>

namespace runtime {

using wendra::RunLoopEvent;

bool EventSender::send(RunLoopEvent event) const {
  if (!sender_.send(std::move(event))) {
    return false;
  }
  if (wake_) {
    wake_->signal();
  }
  return true;
}

void deliver_app_event(const SharedRuntimeState& state, RunLoopEvent event) {
  state.app_event_callback.with_read([&](const AppEventCallback& callback) {
    if (callback) {
      callback(std::move(event));
    }
  });
}

AppEventCallback forward_event_to_channel(EventSender sender) {
  return [sender = std::move(sender)](RunLoopEvent event) {
    if (!sender.send(std::move(event))) {
      sigmo::fatal("the application-event channel's receiver is gone");
    }
  };
}

AppEventCallback deliver_or_queue(EventSender sender,
                                  ThreadSafeCell<wendra::RunLoopHandler> handler) {
  return [sender = std::move(sender), handler = std::move(handler)](RunLoopEvent event) {
    if (std::holds_alternative<RunLoopEvent::Exit>(event.kind)) {
      (void)sender.send(std::move(event));
      return;
    }
    // Busy: the handler is running (on this thread, from inside itself, or on another), or its
    // cell is poisoned. The event then waits for the loop; a failed send loses it silently.
    auto delivered =
        handler.try_with_write([&](const wendra::RunLoopHandler& run) { run(std::move(event)); });
    if (!delivered.ok()) {
      (void)sender.send(std::move(event));
    }
  };
}

void run_exit_handshake(const SharedRuntimeState& state, std::optional<std::int32_t> code) {
  assert_ui_thread();
  auto [reply, answer] = sigmo::make_reply_channel<sigmo::Unit>();
  deliver_app_event(state, RunLoopEvent{RunLoopEvent::ExitAsked{code, std::move(reply)}});
  if (answer.try_recv().ok()) {
    return; // the application keeps running
  }
  if (code) {
    state.exit_code->store(*code);
  }
  deliver_app_event(state, RunLoopEvent{RunLoopEvent::Exit{}});
}

} // namespace runtime
