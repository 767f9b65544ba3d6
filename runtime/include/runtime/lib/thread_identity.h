// The runtime's identity of a thread: a number drawn once per thread, on its first use, from a
// process-wide counter that starts at 1. Never reused, so a thread that ended cannot be
// mistaken for the UI thread by a new one.
//
// The UI thread's identity is the `ui_thread_id` the start-up captured; it is also kept here,
// process-wide, for the check at the top of every function that must run on the UI thread and
// has no dispatch handle at hand. Written once by the start-up on the main thread, read on any.
#pragma once

#include "lib/fatal.h"

#include <cstdint>

namespace runtime {

std::uint64_t current_thread_identity();

// Recorded by the start-up in the browser process; 0 (no thread) before.
void set_ui_thread_identity(std::uint64_t identity);
bool on_ui_thread();

// The first line of a function that must run on the engine's UI thread: a call from any other
// thread is a fatal error of that thread, reported at the caller's place.
void assert_ui_thread(sigmo::SourceLocation where = sigmo::SourceLocation::current());

} // namespace runtime
