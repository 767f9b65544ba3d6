// Sub-process launching, off unless CEF_SIM_LAUNCH_SUBPROCESSES=1 or test control turns it on
// (a test binary must never be started as its own sub-process).
#pragma once

#include "browser/content_backend.h"

namespace cef_engine {

bool subprocesses_enabled();
void set_subprocesses_enabled(bool on);
// A renderer starts for `browser` (UI thread): on_before_child_process_launch with the command
// line, then the program started without waiting; a reaper thread records its exit, and a
// non-zero exit reaches the request handler as TS_LAUNCH_FAILED.
void launch_renderer(const BrowserRef& browser);
// Waits for every reaper (cef_shutdown and reset).
void join_reapers();
// Test control's reset: reapers joined, the choice back to the environment's.
void reset_subprocesses();

} // namespace cef_engine
