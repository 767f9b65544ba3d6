// Fixtures for the tests on the local engine's port 9860 (ctest lock "port9860"): stand-in
// servers that answer as a test scripts them, a temporary installation, and the bookkeeping that
// ends every engine process a test started.
#pragma once

#include "temp_folder.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace orbel_sigmo::testing {

inline constexpr int engine_port = 9860;

// True when something accepts connections on 127.0.0.1:9860.
bool port_9860_in_use();

// An HTTP server on 127.0.0.1:9860 that answers /health and /v1/status as configured. Lives on
// the test's thread; its handlers run on the server's own workers, so the configuration and the
// record of received session headers are guarded by `mutex_`.
class EngineStandIn {
public:
  EngineStandIn();
  ~EngineStandIn();
  EngineStandIn(const EngineStandIn&) = delete;
  EngineStandIn& operator=(const EngineStandIn&) = delete;

  void answer_health(int status, std::string body);
  void answer_status(int status, std::chrono::milliseconds delay = {});
  // The X-Sigmo-Gui-Session value of each /v1/status request so far (none: header absent).
  std::vector<std::optional<std::string>> session_headers() const;

private:
  mutable std::mutex mutex_;
  int health_status_ = 200;
  std::string health_body_;
  int status_status_ = 200;
  std::chrono::milliseconds status_delay_{};
  std::vector<std::optional<std::string>> session_headers_;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

// A socket on 127.0.0.1:9860 that speaks raw bytes. Silent: it listens and never accepts, so a
// client's connection is made by the system and then nothing comes. Replying: each connection,
// one at a time, gets what the handler answers for its request head (the bytes up to the blank
// line), and is then closed. The handler runs on the server's thread.
class RawServer {
public:
  using Handler = std::function<std::string(const std::string& head)>;

  static RawServer silent() { return RawServer(nullptr); }
  static RawServer replying(Handler handler) { return RawServer(std::move(handler)); }
  static RawServer replying(std::string reply) {
    return RawServer([reply = std::move(reply)](const std::string&) { return reply; });
  }
  ~RawServer();
  RawServer(RawServer&& other) = delete;

private:
  explicit RawServer(Handler handler);
  void serve();
  void answer(int connection);

  int listener_ = -1;
  int wake_[2] = {-1, -1}; // written once to end serve()
  Handler handler_;
  std::thread thread_;
};

// Ends processes the test started, by pid, when it goes out of scope: SIGTERM, up to 5 s for a
// clean end, then SIGKILL; each is reaped. Only pids that are still this process's children are
// signalled, so a number the system has given to someone else is never touched.
class ProcessReaper {
public:
  ProcessReaper() = default;
  ~ProcessReaper();
  ProcessReaper(const ProcessReaper&) = delete;
  ProcessReaper& operator=(const ProcessReaper&) = delete;

  void add(pid_t pid) { pids_.push_back(pid); }
  // Reads a pid written as decimal text to `file`, if there is one.
  void add_from_file(const std::filesystem::path& file);
  void end_all();

private:
  std::vector<pid_t> pids_;
};

// True while the pid is a child of this process that has not been reaped.
bool is_unreaped_child(pid_t pid);
// True when this process has no children at all, running or unreaped.
bool has_no_children();

// A temporary installation: <root>/app holding runtime/python/python.exe (a link to Debian's
// interpreter, as the build lays out) and binaries/sigmo_gui_http.py (with the engine's package
// beside it for the real engine); plus <root>/home as SIGMO_GUI_HOME for the test's lifetime.
// Fake engine scripts write their pid to <home>/fake.pid, and every pid there or in the engine's
// own pid file is ended at the end.
class TempInstallation {
public:
  TempInstallation();
  ~TempInstallation();
  TempInstallation(const TempInstallation&) = delete;
  TempInstallation& operator=(const TempInstallation&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path interpreter() const;
  std::filesystem::path script() const;

  void link_interpreter() const;
  void install_real_engine() const;
  // A script whose first action is to write its pid to <home>/fake.pid.
  void install_fake_engine(const std::string& python_body) const;

  ProcessReaper& reaper() { return reaper_; }

private:
  TempFolder root_;
  std::filesystem::path folder_;
  std::filesystem::path home_;
  std::optional<std::string> saved_home_;
  ProcessReaper reaper_;
};

} // namespace orbel_sigmo::testing
