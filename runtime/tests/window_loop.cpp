/*
 * Runs the real event loop for a script. Each event goes first to the script's hook, then its
 * text, if any, goes to the log. The first `LoopIdle` runs the start step. After that, idle passes
 * are counted so that a script which never ends the loop is stopped with a failure and an exit
 * request.
 */
#include "window_loop.h"

#include "runtime/lib/posting.h"
#include "runtime/lib/run_loop.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <variant>

namespace runtime::testing_support {

using wendra::RunLoopEvent;
using wendra::WindowNotice;

// Move shows its position, as in "Move 10,20". Focus shows whether it was gained or lost. Any
// other notice kind reads "other".
std::string describe(const WindowNotice& notice) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, WindowNotice::Move>) {
          return "Move " + std::to_string(kind.position.x) + "," + std::to_string(kind.position.y);
        } else if constexpr (std::is_same_v<Kind, WindowNotice::Resize>) {
          return "Resize";
        } else if constexpr (std::is_same_v<Kind, WindowNotice::CloseRequested>) {
          return "CloseRequested";
        } else if constexpr (std::is_same_v<Kind, WindowNotice::Destroyed>) {
          return "Destroyed";
        } else if constexpr (std::is_same_v<Kind, WindowNotice::Focus>) {
          return kind.gained ? "Focus gained" : "Focus lost";
        } else {
          return "other";
        }
      },
      notice.kind);
}

// Events other than window events and the two exit events describe as empty, and the loop's
// callback leaves empty text out of the log.
std::string describe(const RunLoopEvent& event) {
  if (const auto* window = std::get_if<RunLoopEvent::WindowEvent>(&event.kind)) {
    return window->label + " " + describe(window->notice);
  }
  if (std::holds_alternative<RunLoopEvent::ExitAsked>(event.kind)) {
    return "ExitAsked";
  }
  if (std::holds_alternative<RunLoopEvent::Exit>(event.kind)) {
    return "Exit";
  }
  return {};
}

std::int32_t run_loop_script(CefRuntime runtime, LoopScript script, std::vector<std::string>& log) {
  // The handle is copied out before `runtime` is moved into `run_event_loop`, and the callback
  // captures that copy.
  UiDispatchHandle handle = runtime.handle;
  bool started = false;
  int idle_passes = 0;
  return run_event_loop(std::move(runtime), [&, handle](RunLoopEvent event) {
    if (script.on_event) {
      script.on_event(event, handle);
    }
    if (std::string text = describe(event); !text.empty()) {
      log.push_back(std::move(text));
    }
    if (!std::holds_alternative<RunLoopEvent::LoopIdle>(event.kind)) {
      return;
    }
    if (!started) {
      started = true;
      if (script.start) {
        script.start(handle);
      }
    } else if (++idle_passes == 1000) {
      ADD_FAILURE() << "the script never ended the loop";
      (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
    }
  });
}

} // namespace runtime::testing_support
