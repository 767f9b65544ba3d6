// The executable's entry point, run by the application and by every engine sub-process alike:
// the engine's folder and variables, this installation's local engine, the bootstrap script, the
// framework's builder, the configuration (built on a thread with a large stack), and the run.
#include "app_context.h"
#include "cef_environment.h"
#include "configuration_thread.h"
#include "engine_launch.h"
#include "engine_probe.h"
#include "framework_hook.h"
#include "page_command.h"
#include "session.h"

#include "lib/fatal.h"
#include "wendra/app.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace {

using namespace orbel_sigmo;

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

} // namespace

int main() {
  // Standard error may be a pipe that nobody reads: a write to it then fails and is ignored
  // instead of ending the process by SIGPIPE, so that every end keeps its exit code. Children
  // the shell starts get the default back (child_process.cpp).
  std::signal(SIGPIPE, SIG_IGN);
  configure_cef_environment();
  // Remote debugging stays off unless the user's environment asks for it.
  ensure_local_engine();

  std::string token = read_gui_session();
  std::string bootstrap_script = build_bootstrap_script(token);

  wendra::Builder builder = wendra::Builder::with_default_settings();
  builder.page_command_handler(&page_command_handler);
  builder.setup_hook(framework_setup_hook(std::move(bootstrap_script)));

  wendra::Context context = build_on_configuration_thread(&build_app_context);

  auto ran = wendra::run(std::move(builder), std::move(context));
  if (!ran.ok())
    sigmo::fatal("error while running Orbel Sigmo: " + ran.error().message);
  return ran.value();
}
