// The UI thread's run loop and the shutdown.
//
// Each pass delivers one queued application event, or, when none is queued, does one round of
// engine work and reports `LoopIdle`. After such an idle pass the loop sleeps until an event is
// queued, the engine posts work, or the engine's delayed pump request falls due, so an idle
// application neither spins a core nor wakes on a timer of its own.
// The first `Exit` received ends the loop; the shutdown, in this one order, refuses new windows,
// closes the windows still open, then the browsers no window holds (the pages' popups and
// DevTools windows), and pumps until their close callbacks ran, joins the navigation watchdogs,
// stops custom-protocol work (no new requests, a bounded wait for running workers, waiting requests
// cancelled), empties the UI runner slot, shuts the engine down and then tells the framework
// `Exit`.
#pragma once

#include "runtime/lib/cef_runtime.h"

#include "wendra/run_loop_event.h"

#include <chrono>
#include <cstdint>

namespace runtime {

// UI thread. Answers the process's exit code: that of the exit request that ended the run, or 0.
std::int32_t run_event_loop(CefRuntime runtime, wendra::RunLoopHandler handler);

// How long the shutdown pumps the engine for the windows' close callbacks, per round.
inline constexpr std::chrono::milliseconds kShutdownCloseBound{3000};

// Closes every window still open, then every browser the runtime's clients made that no window
// holds, and pumps the engine until their close callbacks ran (bounded; a browser that will not
// close loses its native window), then empties the table and lets go of every browser, releasing
// what is left. UI thread; the table must not be held by the caller.
void close_windows_for_shutdown(const SharedRuntimeState& state);

} // namespace runtime
