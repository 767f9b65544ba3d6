#include "engine_launch.h"

#include "child_process.h"
#include "engine_probe.h"
#include "executable_path.h"
#include "session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// The pipe on which a launched engine says why its start failed, as one line: the engine holds
// the writing end as its descriptor 3, named in SIGMO_ENGINE_START_REPORT_FD, and closes it once
// started. Both ends are close-on-exec here, so no other child inherits them. Without a pipe the
// engine is launched all the same, and its early end is told by its status alone.
class StartReport {
public:
  StartReport() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) {
      ends_[0] = ends_[1] = -1;
      return;
    }
    // Read only once the engine has ended, but never wait should it have handed the end on.
    ::fcntl(ends_[0], F_SETFL, O_NONBLOCK);
  }
  ~StartReport() {
    close_end(ends_[0]);
    close_end(ends_[1]);
  }
  StartReport(const StartReport&) = delete;
  StartReport& operator=(const StartReport&) = delete;

  int writing_end() const { return ends_[1]; }
  // After the launch: the engine's copy is the only writer left.
  void close_writing_end() { close_end(ends_[1]); }

  // The first line the engine wrote, without its line end; empty when it wrote none.
  std::string reason() const {
    if (ends_[0] < 0)
      return {};
    char buffer[4096];
    ssize_t count = 0;
    do {
      count = ::read(ends_[0], buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
      return {};
    std::string text(buffer, static_cast<std::size_t>(count));
    return text.substr(0, text.find('\n'));
  }

private:
  static void close_end(int& end) {
    if (end >= 0)
      ::close(end);
    end = -1;
  }

  int ends_[2] = {-1, -1};
};

LaunchSpec engine_launch_spec(const EngineInstallation& installation, int report_end) {
  std::vector<std::pair<std::string, std::string>> variables = {
      {"PYTHONNOUSERSITE", "1"},
      {"CAIROCFFI_DLL_DIRECTORIES", installation.interpreter.parent_path()}};
  if (report_end >= 0)
    variables.emplace_back("SIGMO_ENGINE_START_REPORT_FD", "3");
  return LaunchSpec{
      installation.interpreter,
      {"-s", installation.script.string()},
      installation.script_folder,
      environment_with(variables),
      report_end,
  };
}

std::string early_end_message(const std::string& status, const std::string& reason) {
  std::string message = "Sigmo daemon exited during startup: " + status;
  if (!reason.empty())
    message += " (" + reason + ")";
  return message;
}

// Attempts until the engine answers, the process ends, a probe fails, or the time is up.
sigmo::Result<sigmo::Unit, std::string> await_engine(ChildProcess& engine,
                                                     const StartReport& report,
                                                     std::chrono::steady_clock::time_point start) {
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= wait_limit)
      return sigmo::Err{std::string(not_healthy_message)};
    auto ended = SIGMO_TRY(engine.poll_exit());
    if (ended)
      return sigmo::Err{early_end_message(*ended, report.reason())};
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

  StartReport report;
  auto launched = ChildProcess::launch(engine_launch_spec(installation, report.writing_end()));
  report.close_writing_end();
  if (!launched)
    return sigmo::Err{"spawn " + installation.interpreter.string() + ": " + launched.error()};
  ChildProcess engine = *std::move(launched);
  const auto start = std::chrono::steady_clock::now();

  auto awaited = await_engine(engine, report, start);
  if (!awaited) {
    // Killed, the engine cannot remove its pid file as it does when asked to stop.
    engine.kill_and_reap();
    remove_engine_pid_file(engine.pid());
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
