// A run of the real loop for window tests: a start step at the first idle pass, a hook for every
// event the framework receives, and a readable log of the window and exit events. A test that
// loses its way still ends: after many idle passes an exit request is posted.
#pragma once

#include "runtime/lib/cef_runtime.h"

#include "wendra/run_loop_event.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace runtime::testing_support {

// "main Destroyed", "main Focus", "ExitAsked", "Exit", ...
std::string describe(const wendra::RunLoopEvent& event);
std::string describe(const wendra::WindowNotice& notice);

struct LoopScript {
  using Start = std::function<void(const UiDispatchHandle&)>;
  using OnEvent = std::function<void(wendra::RunLoopEvent&, const UiDispatchHandle&)>;

  LoopScript(Start start_step, OnEvent event_hook = {})
      : start(std::move(start_step)), on_event(std::move(event_hook)) {}

  Start start;
  // Every event, before the log takes it; may answer an `ExitAsked`.
  OnEvent on_event;
};

// Answers the loop's exit code; `log` collects the window and exit events in delivery order.
std::int32_t run_loop_script(CefRuntime runtime, LoopScript script, std::vector<std::string>& log);

} // namespace runtime::testing_support
