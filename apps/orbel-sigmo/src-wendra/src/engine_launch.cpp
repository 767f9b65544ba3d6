#include "engine_launch.h"

#include "child_process.h"
#include "engine_probe.h"
#include "executable_path.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

namespace orbel_sigmo {

namespace fs = std::filesystem;

namespace {

constexpr auto wait_limit = std::chrono::seconds(8);
constexpr auto pause_between_attempts = std::chrono::milliseconds(80);

bool has_metadata(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::status(path, error));
}

LaunchSpec engine_launch_spec(const EngineInstallation& installation) {
  return LaunchSpec{
      installation.interpreter,
      {"-s", installation.script.string()},
      installation.script_folder,
      environment_with({{"PYTHONNOUSERSITE", "1"},
                        {"CAIROCFFI_DLL_DIRECTORIES", installation.interpreter.parent_path()}}),
  };
}

// Attempts until the engine answers, the process ends, a probe fails, or the time is up.
sigmo::Result<sigmo::Unit, std::string> await_engine(ChildProcess& engine,
                                                     std::chrono::steady_clock::time_point start) {
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= wait_limit)
      return sigmo::Err{std::string(not_healthy_message)};
    auto ended = SIGMO_TRY(engine.poll_exit());
    if (ended)
      return sigmo::Err{"Sigmo daemon exited during startup: " + *ended};
    auto outcome = probe_running_engine(/*wait_mode=*/true);
    if (std::holds_alternative<EngineRunning>(outcome))
      return sigmo::Unit{};
    if (auto* failure = std::get_if<ProbeFailure>(&outcome))
      return sigmo::Err{std::move(failure->message)};
    std::this_thread::sleep_for(pause_between_attempts);
  }
}

} // namespace

EngineInstallation EngineInstallation::in(const fs::path& folder) {
  const fs::path scripts = folder / "binaries";
  return {folder / "runtime" / "python" / "python.exe", scripts, scripts / "sigmo_gui_http.py"};
}

sigmo::Result<pid_t, std::string> launch_engine_from(const fs::path& folder) {
  const auto installation = EngineInstallation::in(folder);
  if (!has_metadata(installation.interpreter) || !has_metadata(installation.script))
    return sigmo::Err{std::string(missing_runtime_message)};

  auto launched = ChildProcess::launch(engine_launch_spec(installation));
  if (!launched)
    return sigmo::Err{"spawn " + installation.interpreter.string() + ": " + launched.error()};
  ChildProcess engine = *std::move(launched);
  const auto start = std::chrono::steady_clock::now();

  auto awaited = await_engine(engine, start);
  if (!awaited) {
    engine.kill_and_reap();
    return sigmo::Err{std::move(awaited).error()};
  }
  engine.leave_running();
  return engine.pid();
}

sigmo::Result<sigmo::Unit, std::string> start_engine() {
  const fs::path executable = SIGMO_TRY(current_executable_path());
  const auto folder = parent_folder(executable);
  if (!folder)
    return sigmo::Err{std::string("Sigmo executable has no parent directory")};
  SIGMO_TRY(launch_engine_from(*folder));
  return sigmo::Unit{};
}

} // namespace orbel_sigmo
