// The runtime's identity of a thread: a number drawn once per thread, on its first use, from a
// process-wide counter that starts at 1. Never reused, so a thread that ended cannot be
// mistaken for the UI thread by a new one.
#pragma once

#include <cstdint>

namespace runtime {

std::uint64_t current_thread_identity();

} // namespace runtime
