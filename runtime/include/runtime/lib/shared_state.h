// The runtime state every handle, task and handler object shares: the application identifier,
// the window table, the application-event callback and the id counters.
//
// Copies share everything but the identifier text: copying takes one more reference on each
// shared part, and the last copy of a part destroys it. The window table is written on the UI
// thread only; the callback cell is written twice (at start-up and when the run loop starts) and
// otherwise only read, each event delivery holding it for reading for the whole call.
#pragma once

#include "runtime/cef_impl/initial_navigation_watchdog.h"
#include "runtime/cef_impl/open_browsers.h"
#include "runtime/cef_impl/request_handler/protocol_work.h"
#include "runtime/cef_impl/window_entry.h"
#include "runtime/thread_safe_cell.h"

#include "wendra/run_loop_event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace runtime {

// A shared 32-bit id counter; any thread may draw.
class IdCounter {
public:
  IdCounter() : value_(std::make_shared<std::atomic<std::uint32_t>>(0)) {}
  // The value before the addition of 1; wraps around unchecked.
  std::uint32_t draw() const { return value_->fetch_add(1); }
  long use_count() const { return value_.use_count(); }

private:
  std::shared_ptr<std::atomic<std::uint32_t>> value_;
};

using AppEventCallback = std::function<void(wendra::RunLoopEvent)>;

struct SharedRuntimeState {
  std::string app_identifier;
  ThreadSafeCell<WindowTable> windows{WindowTable{}};
  ThreadSafeCell<AppEventCallback> app_event_callback{AppEventCallback{}};
  IdCounter next_window_id;
  IdCounter next_webview_id;
  IdCounter next_window_listener_id;
  IdCounter next_webview_listener_id;
  // The code of the exit request that ended the run, for the process's exit code; 0 when none
  // did. Written on the UI thread by the exit handshake, read after the loop.
  std::shared_ptr<std::atomic<std::int32_t>> exit_code =
      std::make_shared<std::atomic<std::int32_t>>(0);
  // The custom-protocol requests in flight; the run loop's shutdown ends them before the
  // engine's.
  std::shared_ptr<ProtocolWork> protocol_work = std::make_shared<ProtocolWork>();
  // Views windows the engine made that have not reported their destruction yet; the shutdown
  // pumps until it is 0 (a window leaves the table before the engine has finished with it).
  std::shared_ptr<std::atomic<std::uint32_t>> live_views_windows =
      std::make_shared<std::atomic<std::uint32_t>>(0);
  // The initial navigation watchdogs still running; the run loop's shutdown joins them before
  // the engine's.
  std::shared_ptr<NavigationWatchdogs> navigation_watchdogs =
      std::make_shared<NavigationWatchdogs>();
  // Every browser the runtime's clients made that has not closed, popups included; the run
  // loop's shutdown closes those no window holds before the engine's.
  OpenBrowsers open_browsers;
};

// Calls the application-event callback with the event, holding the callback cell for reading
// for the whole call. A poisoned cell is fatal.
void deliver_app_event(const SharedRuntimeState& state, wendra::RunLoopEvent event);

} // namespace runtime
