// The executable's entry point, run by the application and by every engine sub-process alike:
// the engine's folder and variables, this installation's local engine, the bootstrap script, the
// framework's builder, the configuration (built on a thread with a large stack), and the run.
#include "app_context.h"
#include "cef_environment.h"
#include "engine_launch.h"
#include "engine_probe.h"
#include "framework_hook.h"
#include "page_command.h"
#include "session.h"

#include "lib/fatal.h"
#include "lib/thread.h"
#include "wendra/app.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace {

using namespace orbel_sigmo;

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// A start-up failure: its message on standard error, exit code 1.
[[noreturn]] void stop_start_up(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

// Makes sure this installation's local engine answers on its port, starting it when nothing
// does.
void ensure_local_engine() {
  const ProbeOutcome outcome = probe_running_engine(false);
  if (const auto* failure = std::get_if<ProbeFailure>(&outcome))
    stop_start_up(failure->message);
  if (std::holds_alternative<EngineRunning>(outcome))
    return;
  auto started = start_engine();
  if (!started.ok())
    stop_start_up(started.error());
}

// The configuration, built on a thread of its own: its construction needs more stack than the
// main thread may offer.
wendra::Context build_context_on_large_stack() {
  auto thread = sigmo::spawn_thread("generated wendra context creation", context_thread_stack,
                                    [] { return build_app_context(); });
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

} // namespace

int main() {
  configure_cef_environment();
  // Remote debugging stays off unless the user's environment asks for it.
  ensure_local_engine();

  std::string token = read_gui_session();
  std::string bootstrap_script = build_bootstrap_script(token);

  wendra::Builder builder = wendra::Builder::with_default_settings();
  builder.page_command_handler(&page_command_handler);
  builder.setup_hook(framework_setup_hook(std::move(bootstrap_script)));

  wendra::Context context = build_context_on_large_stack();

  auto ran = wendra::run(std::move(builder), std::move(context));
  if (!ran.ok())
    sigmo::fatal("error while running Orbel Sigmo: " + ran.error().message);
  return ran.value();
}
