// The configuration thread: the `Context` is built on a thread of its own with an 8 MiB stack,
// since its construction needs more stack than the main thread may offer. Called on the main
// thread, which waits for the configuration thread without a time limit.
#pragma once

#include "wendra/context.h"

namespace orbel_sigmo {

// Runs `build` on the configuration thread and answers what it built. A thread that cannot be
// created is a fatal error. The thread fails with a fatal error or any exception that escapes
// `build`; its report is then on standard error, and the process ends with exit code 101 after
// "the generated Wendra `Context` panicked during creation".
wendra::Context build_on_configuration_thread(wendra::Context (*build)());

} // namespace orbel_sigmo
