// A fresh simulated engine and Win32 model per test, a private local-application-data folder,
// and a run of the real loop that ends with an exit request. Every test ends with the engine's
// ledger at zero.
#pragma once

#include "runtime/lib/run_loop.h"
#include "runtime/lib/shared_state.h"
#include "runtime/lib/startup.h"

#include "cef_api/cef_api.h"

#include "wendra/run_loop_event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace runtime::testing_support {

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  wendra::RuntimeStartArgs start_args() const;
  // Runs the loop; `on_idle` runs inside the handler at the first LoopIdle, and an exit request
  // follows at the first LoopIdle where `done` holds (looked at again every millisecond or so).
  // Answers the loop's exit code; `events` collects the tags received.
  std::int32_t run(CefRuntime runtime, std::function<void(const UiDispatchHandle&)> on_idle = {},
                   std::int32_t exit_code = 0, std::function<bool()> done = {});

  std::filesystem::path folder_;
  std::vector<std::size_t> events;
};

// UI thread. A stand-alone engine browser with the runtime's client, as the one browser of the
// browser window `window_id`: its close ends that window, so the shutdown finds the window gone
// as in the application instead of waiting out its bounds. One reference for the caller.
cef_browser_t* make_window_browser(const SharedRuntimeState& state, std::uint32_t window_id);

} // namespace runtime::testing_support
