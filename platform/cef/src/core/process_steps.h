// The steps of cef_initialize and cef_shutdown that belong to the layers above the core. The
// core owns their order (the enums below); each layer registers its own steps when the library
// loads, with a namespace-scope `ProcessStep` in the file that does the work, so the core never
// includes an upper layer.
#pragma once

#include <optional>
#include <string>

namespace cef_engine {

// In the order cef_initialize runs them.
enum class StartStep {
  StartContentBackend, // once the I/O thread runs
  PublishDisplays,
  CreateGlobalContext,
  StartUserScript, // last: the script's thread may act at once
  Count,
};

// In the order cef_shutdown runs them.
enum class ShutdownStep {
  StopUserScript,     // first: its thread posts UI work and reads browsers
  StopContentBackend, // before the I/O thread stops
  JoinRenderers,      // the I/O thread has stopped
  DropRequests,
  ReleasePageEvents, // after the post observer is gone
  DestroyViewsAndBrowsers,
  ReleaseDisplays,
  ReleaseRequestContexts,
  ReleaseCookieManager,
  Count,
};

// Why cef_initialize must refuse before it starts anything (the content backend's choice), or
// none.
using InitializeCheck = std::optional<std::string> (*)();

// Registers one step; a step registered twice is a programming error (the second one wins).
struct ProcessStep {
  ProcessStep(StartStep step, void (*run)());
  ProcessStep(ShutdownStep step, void (*run)());
  explicit ProcessStep(InitializeCheck check);
};

// Runs one step, if a layer registered it (UI thread, or anywhere for test control's reset).
void run_step(StartStep step);
void run_step(ShutdownStep step);
std::optional<std::string> run_initialize_check();

} // namespace cef_engine
