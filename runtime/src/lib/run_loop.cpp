#include "runtime/lib/run_loop.h"

#include "runtime/lib/thread_identity.h"

#include <utility>

namespace runtime {
namespace {

using wendra::RunLoopEvent;

ThreadSafeCell<wendra::RunLoopHandler> install_delivery(const CefRuntime& runtime,
                                                        wendra::RunLoopHandler handler) {
  ThreadSafeCell<wendra::RunLoopHandler> handler_cell(std::move(handler));
  AppEventCallback previous =
      runtime.handle.state.app_event_callback.with_write([&](AppEventCallback& callback) {
        return std::exchange(callback, DeliverOrQueue(runtime.event_sender, handler_cell));
      });
  // `previous` (forward_event_to_channel and its sender) goes here, outside the cell.
  return handler_cell;
}

void run_passes(CefRuntime& runtime) {
  const SharedRuntimeState& state = runtime.handle.state;
  LoopWake& wake = *runtime.loop_wake;
  for (;;) {
    wake.clear();
    auto received = runtime.event_receiver.try_recv();
    if (!received.ok()) {
      cef_do_message_loop_work();
      deliver_app_event(state, RunLoopEvent{RunLoopEvent::LoopIdle{}});
      wake.wait(kIdleWaitBound);
      continue;
    }
    RunLoopEvent event = std::move(received).value();
    if (std::holds_alternative<RunLoopEvent::Exit>(event.kind)) {
      return;
    }
    deliver_app_event(state, std::move(event));
  }
}

// Everything the runtime holds of the engine goes before the engine shuts down: nothing
// touches it afterwards.
void release_engine_objects(CefRuntime& runtime) {
  // Protocol workers and late answers never reach the engine after its shutdown.
  runtime.handle.state.protocol_work->shut_down();
  // Watchdogs end before the engine: none loads a page after its shutdown.
  runtime.handle.state.navigation_watchdogs->shut_down();
  close_windows_for_shutdown(runtime.handle.state);
  set_engine_running(false);
  runtime.handle.ui_task_runner.with_write(
      [](EngineRef<cef_task_runner_t>& runner) { runner.reset(); });
}

} // namespace

void close_windows_for_shutdown(const SharedRuntimeState& state) {
  assert_ui_thread();
  WindowTable closing = state.windows.with_write(
      [](WindowTable& table) { return std::exchange(table, WindowTable{}); });
  // The entries are destroyed here, outside the table's lock.
}

std::int32_t run_event_loop(CefRuntime runtime, wendra::RunLoopHandler handler) {
  assert_ui_thread();
  ThreadSafeCell<wendra::RunLoopHandler> handler_cell =
      install_delivery(runtime, std::move(handler));
  run_passes(runtime);

  release_engine_objects(runtime);
  cef_shutdown();
  handler_cell.with_write(
      [](wendra::RunLoopHandler& framework) { framework(RunLoopEvent{RunLoopEvent::Exit{}}); });
  // The framework's handler, which often holds handles to this state, goes with the delivery
  // callback: the state would otherwise keep itself alive through it.
  AppEventCallback delivery = runtime.handle.state.app_event_callback.with_write(
      [](AppEventCallback& callback) { return std::exchange(callback, AppEventCallback{}); });
  delivery = nullptr;
  const std::int32_t code = runtime.handle.state.exit_code->load();
  // The runtime's own parts go with `runtime` and `handler_cell`; events still queued are
  // destroyed undelivered with the receiving end.
  return code;
}

} // namespace runtime
