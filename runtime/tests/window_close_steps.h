// Steps of the window-close tests: window requests and notices raised on the UI thread as the
// dispatcher and the engine's callbacks raise them, the two ways the engine ends a window after
// `close`, and a fixture that runs the real loop and logs what the application hears. UI thread,
// except where a step says otherwise.
#pragma once

#include "engine_fixture.h"
#include "window_fixture.h"
#include "window_loop.h"

#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_requests.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/posting.h"

#include "cef_sim/control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace runtime::testing_support {

inline void apply(const UiDispatchHandle& handle, std::uint32_t window_id, WindowRequest request) {
  apply_window_request(handle.state, window_id, std::move(request));
}

inline void listen(const UiDispatchHandle& handle, std::uint32_t window_id,
                   std::uint32_t listener_id, wendra::WindowNoticeListener listener) {
  apply(handle, window_id,
        WindowRequest{WindowRequest::AddNoticeListener{listener_id, std::move(listener)}});
}

// What an engine callback raises for the window.
inline void emit(const UiDispatchHandle& handle, std::uint32_t window_id,
                 wendra::WindowNotice notice) {
  emit_window_notice(window_id, handle.state.windows, handle.state.app_event_callback,
                     std::move(notice));
}

inline bool gone(const UiDispatchHandle& handle, std::uint32_t window_id) {
  return cef_sim::pump_until([&] { return !window_exists(handle.state, window_id); });
}

// For a close that should be refused: the close's steps are UI tasks of the engine, so once none
// is left a close that went ahead has ended the window.
inline bool stays(const UiDispatchHandle& handle, std::uint32_t window_id) {
  (void)cef_sim::pump_until(
      [&] { return cef_sim::pending_ui_tasks() == 0 || !window_exists(handle.state, window_id); });
  return window_exists(handle.state, window_id);
}

inline EngineRef<cef_window_t> engine_window(const UiDispatchHandle& handle,
                                             std::uint32_t window_id) {
  return handle.state.windows.with_read(
      [&](const WindowTable& table) { return find_window(table, window_id)->cef_window(); });
}

class WindowClose : public EngineTest {
protected:
  std::int32_t run(LoopScript script) {
    return run_loop_script(init_cef_runtime(start_args()), std::move(script), log);
  }
  std::vector<std::string> log;
};

// The engine's ways of ending a window after `close`, each with what selects it. Posted: the
// engine destroys the window from its task queue. Reentrant: inside the `close` call itself.
struct CloseMode {
  const char* name;
  void (*select)();
};

inline const CloseMode kCloseModes[] = {
    {"Posted", [] {}}, // the engine's default
    {"Reentrant", [] { cef_sim::set_close_mode(cef_sim::CloseMode::Reentrant); }},
};

// The application keeps running at its first `ExitAsked` (an answer that comes too late when its
// handler was busy) and, once idle after it, asks to exit itself.
inline LoopScript::OnEvent keep_running_once() {
  return [asked = 0, exit_posted = false](wendra::RunLoopEvent& event,
                                          const UiDispatchHandle& handle) mutable {
    if (auto* ask = std::get_if<wendra::RunLoopEvent::ExitAsked>(&event.kind)) {
      if (++asked == 1) {
        (void)ask->reply.send(sigmo::Unit{});
      }
    } else if (asked == 1 && !exit_posted &&
               std::holds_alternative<wendra::RunLoopEvent::LoopIdle>(event.kind)) {
      exit_posted = true;
      (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
    }
  };
}

// Runs `step` from the engine's own work (a posted task, while the framework's handler is free to
// answer) or at once, inside that handler when the caller runs there.
inline void run_step(bool from_engine_task, UniqueTask step) {
  if (from_engine_task) {
    ASSERT_TRUE(defer_on_ui_thread(std::move(step)));
  } else {
    step.run();
  }
}

} // namespace runtime::testing_support
