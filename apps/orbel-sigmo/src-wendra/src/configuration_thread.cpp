#include "configuration_thread.h"

#include "lib/fatal.h"
#include "lib/thread.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace orbel_sigmo {
namespace {

constexpr std::size_t configuration_thread_stack = 8 * 1024 * 1024;

// Any exception that escapes `build` is the thread's failure, reported as its fatal error; a
// fatal error's own unwinding passes through to the thread's entry.
wendra::Context build_or_fail(wendra::Context (*build)()) {
  try {
    return build();
  } catch (const sigmo::FatalThreadExit&) {
    throw;
  } catch (const std::exception& error) {
    sigmo::fatal(std::string("building the configuration failed: ") + error.what());
  } catch (...) {
    sigmo::fatal("building the configuration failed");
  }
}

} // namespace

wendra::Context build_on_configuration_thread(wendra::Context (*build)()) {
  auto thread = sigmo::spawn_thread("generated wendra context creation", configuration_thread_stack,
                                    [build] { return build_or_fail(build); });
  if (!thread.ok())
    sigmo::fatal("unable to create thread with 8MiB stack: " + thread.error());
  auto context = thread.value().join();
  if (!context) {
    // The thread's own report is on standard error already.
    std::fputs("the generated Wendra `Context` panicked during creation\n", stderr);
    std::exit(101);
  }
  return std::move(*context);
}

} // namespace orbel_sigmo
