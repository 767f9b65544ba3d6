// Runs the start-up steps that come before the framework, as `main` does, and reports each
// result on standard output, one "name=value" line each:
//   cwd, cef_path   after configure_cef_environment
//   first           the first probe: running, absent or "failure: <message>"
//   start           start_engine, when the first probe found nothing: ok or "failure: <message>"
//   second          a second probe after that
// Exits with 0 when the second (or the first) probe found the engine running, else 1.
#include "cef_environment.h"
#include "engine_launch.h"
#include "engine_probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

namespace {

using namespace orbel_sigmo;

std::string describe(const ProbeOutcome& outcome) {
  if (std::holds_alternative<EngineRunning>(outcome))
    return "running";
  if (std::holds_alternative<EngineAbsent>(outcome))
    return "absent";
  return "failure: " + std::get<ProbeFailure>(outcome).message;
}

} // namespace

int main() {
  configure_cef_environment();
  const char* cef_path = std::getenv("CEF_PATH");
  std::printf("cwd=%s\ncef_path=%s\n", std::filesystem::current_path().c_str(),
              cef_path != nullptr ? cef_path : "<unset>");

  const auto first = probe_running_engine(false);
  std::printf("first=%s\n", describe(first).c_str());
  if (std::holds_alternative<EngineRunning>(first))
    return 0;
  if (!std::holds_alternative<EngineAbsent>(first))
    return 1;

  const auto started = start_engine();
  std::printf("start=%s\n", started ? "ok" : ("failure: " + started.error()).c_str());
  const auto second = probe_running_engine(false);
  std::printf("second=%s\n", describe(second).c_str());
  return std::holds_alternative<EngineRunning>(second) ? 0 : 1;
}
