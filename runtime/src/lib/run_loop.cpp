#include "runtime/lib/run_loop.h"

#include "runtime/cef_impl/window_delegate.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/thread_identity.h"

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <utility>

namespace runtime {
namespace {

using wendra::RunLoopEvent;

ThreadSafeCell<wendra::RunLoopHandler> install_delivery(const CefRuntime& runtime,
                                                        wendra::RunLoopHandler handler) {
  ThreadSafeCell<wendra::RunLoopHandler> handler_cell(std::move(handler));
  AppEventCallback previous =
      runtime.handle.state.app_event_callback.with_write([&](AppEventCallback& callback) {
        return std::exchange(callback, deliver_or_queue(runtime.event_sender, handler_cell));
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
      wake.wait();
      continue;
    }
    RunLoopEvent event = std::move(received).value();
    if (std::holds_alternative<RunLoopEvent::Exit>(event.kind)) {
      return;
    }
    deliver_app_event(state, std::move(event));
  }
}

// After the loop the application has already agreed to end: closes made now must not ask it
// again, so `ExitAsked` and `Exit` are dropped (an unanswered question lets the handshake go on);
// every other event still reaches the framework.
void stop_exit_questions(const SharedRuntimeState& state) {
  state.app_event_callback.with_write([](AppEventCallback& callback) {
    callback = [previous = std::move(callback)](RunLoopEvent event) {
      const bool exit_event = std::holds_alternative<RunLoopEvent::ExitAsked>(event.kind) ||
                              std::holds_alternative<RunLoopEvent::Exit>(event.kind);
      if (!exit_event && previous) {
        previous(std::move(event));
      }
    };
  });
}

// Everything the runtime holds of the engine goes before the engine shuts down, in this order:
// the windows (whose close callbacks still need the rest), the navigation watchdogs (none loads
// a page afterwards), the protocol workers (none answers the engine afterwards), the UI runner.
void release_engine_objects(CefRuntime& runtime) {
  const SharedRuntimeState& state = runtime.handle.state;
  // From here no window is made: one asked for now (or still queued) would outlive the closes.
  refuse_new_windows();
  stop_exit_questions(state);
  close_windows_for_shutdown(state);
  state.navigation_watchdogs->shut_down();
  state.protocol_work->shut_down();
  set_engine_running(false);
  runtime.handle.ui_task_runner.with_write(
      [](EngineRef<cef_task_runner_t>& runner) { runner.reset(); });
}

std::vector<std::uint32_t> window_ids(const SharedRuntimeState& state) {
  return read_window_table(state.windows, [](const WindowTable& table) {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, entry] : table) {
      ids.push_back(id);
    }
    return ids;
  });
}

// The engine ids of the browsers the windows hold; they close with their windows.
std::set<std::int32_t> window_browser_ids(const SharedRuntimeState& state) {
  return read_window_table(state.windows, [](const WindowTable& table) {
    std::set<std::int32_t> ids;
    for (const auto& [id, window] : table) {
      for (const WebviewEntry& webview : window.webviews) {
        ids.insert(
            webview.browser_id_cell.with_read([](std::int32_t browser_id) { return browser_id; }));
      }
    }
    return ids;
  });
}

bool everything_closed(const SharedRuntimeState& state) {
  return window_table_empty(state) && state.live_views_windows->load() == 0 &&
         state.open_browsers.empty();
}

// Pumps the engine until every window and browser reported itself gone, at most `bound`.
bool pump_until_closed(const SharedRuntimeState& state, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!everything_closed(state)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    cef_do_message_loop_work();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace

void close_windows_for_shutdown(const SharedRuntimeState& state) {
  assert_ui_thread();
  for (std::uint32_t id : window_ids(state)) {
    const bool views_window = read_window_table(state.windows, [&](const WindowTable& table) {
      const WindowEntry* window = find_window(table, id);
      return window != nullptr && window->is_views_window();
    });
    // Marks the window closing, so no listener is asked, and closes a Views window; a browser
    // window closes with its browser.
    close_window_by_id(id, state.windows);
    if (!views_window) {
      (void)try_close_window_browsers(id, state.windows);
    }
  }
  // Then the browsers no window holds: the pages' popups and DevTools windows.
  state.open_browsers.close_all_but(window_browser_ids(state));
  if (!pump_until_closed(state, kShutdownCloseBound)) {
    // A browser that keeps refusing (an unload handler that never ends) loses its native window.
    state.open_browsers.destroy_hosts();
    for (std::uint32_t id : window_ids(state)) {
      std::vector<WebviewEntry> webviews =
          read_window_table(state.windows, [&](const WindowTable& table) {
            const WindowEntry* window = find_window(table, id);
            return window == nullptr ? std::vector<WebviewEntry>{} : window->webviews;
          });
      for (const WebviewEntry& webview : webviews) {
        webview.destroy();
      }
    }
    (void)pump_until_closed(state, kShutdownCloseBound);
  }
  WindowTable left = state.windows.with_write(
      [](WindowTable& table) { return std::exchange(table, WindowTable{}); });
  // Whatever is still there is released here, outside the table's lock.
  state.open_browsers.clear();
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
