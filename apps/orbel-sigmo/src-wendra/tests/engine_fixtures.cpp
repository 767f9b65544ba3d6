/*
 * Helpers for tests of the start-up probe and launch. EngineStandIn serves /health and /v1/status
 * on the loopback engine_port with replies the test sets, and records each session header it
 * receives. RawServer hands each request head to a handler and writes back whatever it returns.
 * ProcessReaper ends child processes recorded by pid. TempInstallation points SIGMO_GUI_HOME at a
 * temporary home for its lifetime and reaps engines through their pid files. Both servers bind the
 * same port, so only one can run at a time, and a constructor throws when the port is taken.
 */
#include "engine_fixtures.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace orbel_sigmo::testing {

namespace fs = std::filesystem;

namespace {

sockaddr_in loopback_9860() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(engine_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

} // namespace

// A connection that succeeds means something is listening on the port.
bool port_9860_in_use() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback_9860();
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// --- EngineStandIn

EngineStandIn::EngineStandIn() : server_(std::make_unique<httplib::Server>()) {
  // The handlers run on the server's threads while the test may call answer_health, so every reply
  // field is read under the mutex.
  server_->Get("/health", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    response.status = health_status_;
    response.set_content(health_body_, "application/json");
  });
  // Records the header, or none when it is absent, for each request in arrival order. The delay is
  // copied under the lock and slept after it is released, so a slow reply never blocks
  // answer_status or session_headers.
  server_->Get("/v1/status", [this](const httplib::Request& request, httplib::Response& response) {
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex_);
      session_headers_.push_back(
          request.has_header("X-Sigmo-Gui-Session")
              ? std::optional(request.get_header_value("X-Sigmo-Gui-Session"))
              : std::nullopt);
      response.status = status_status_;
      delay = status_delay_;
    }
    std::this_thread::sleep_for(delay);
    response.set_content("{}", "application/json");
  });
  // SO_REUSEADDR, which httplib does not set on Linux: connections that an earlier server on this
  // port closed first linger in TIME_WAIT and would refuse the bind otherwise.
  server_->set_socket_options([](int fd) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  if (!server_->bind_to_port("127.0.0.1", engine_port))
    throw std::runtime_error("cannot listen on 127.0.0.1:9860: is another engine running?");
  // The bind has already succeeded, so this thread only accepts; the loop returns once it is
  // running, so the test starts with a live server.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop makes listen_after_bind return, which lets the join finish.
EngineStandIn::~EngineStandIn() {
  server_->stop();
  thread_.join();
}

void EngineStandIn::answer_health(int status, std::string body) {
  std::lock_guard lock(mutex_);
  health_status_ = status;
  health_body_ = std::move(body);
}

void EngineStandIn::answer_status(int status, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  status_status_ = status;
  status_delay_ = delay;
}

std::vector<std::optional<std::string>> EngineStandIn::session_headers() const {
  std::lock_guard lock(mutex_);
  return session_headers_;
}

// --- RawServer

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  // SO_REUSEADDR lets a new bind succeed while connections from an earlier server are still in
  // TIME_WAIT.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback_9860();
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0) {
    close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1:9860");
  }
  if (pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
  // Without a handler, no thread accepts: the port listens, and connections wait in the backlog of
  // 16 without ever being answered.
  if (handler_)
    thread_ = std::thread([this] { serve(); });
}

// The byte makes the wake pipe readable, which ends serve's blocking poll so that join can return.
RawServer::~RawServer() {
  if (thread_.joinable()) {
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
  }
  close(wake_[0]);
  close(wake_[1]);
  close(listener_);
}

void RawServer::serve() {
  for (;;) {
    // Serves one connection at a time; a readable wake pipe or a failed poll ends the loop.
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
      return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    answer(connection);
    close(connection);
  }
}

// Reads until the blank line that ends the head; a peer that closes first gets no answer. The
// handler receives the head up to the last header line's CRLF: for example, "GET /
// HTTP/1.1\r\nHost: x\r\n\r\n" passes "GET / HTTP/1.1\r\nHost: x\r\n". Any body is never read.
void RawServer::answer(int connection) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t count = read(connection, buffer, sizeof buffer);
    if (count <= 0)
      return;
    head.append(buffer, static_cast<std::size_t>(count));
  }
  const std::string reply = handler_(head.substr(0, head.find("\r\n\r\n") + 2));
  (void)!write(connection, reply.data(), reply.size());
  // The client closes first, so no TIME_WAIT is left on port 9860 by this side.
  shutdown(connection, SHUT_WR);
  // Drains until the client closes or stays silent for 2 seconds.
  pollfd fd = {connection, POLLIN, 0};
  while (poll(&fd, 1, 2000) > 0 && read(connection, buffer, sizeof buffer) > 0) {
  }
}

// --- ProcessReaper

bool is_unreaped_child(pid_t pid) {
  // With WNOWAIT the child stays waitable. The call succeeds for any child of this process not yet
  // reaped, whether running or exited, and fails for a pid that is no child or is already reaped.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

bool has_no_children() {
  siginfo_t info{};
  // True only when waitid fails with ECHILD, meaning this process has no child at all.
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

namespace {

// Checks every 20 ms until the limit; a waitpid error also counts as reaped, so nothing waits for
// a pid that cannot be waited on.
bool reaped_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

} // namespace

// Takes the first integer in the file; a missing file, no number, or zero and below add nothing.
void ProcessReaper::add_from_file(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  if (in >> pid && pid > 0)
    add(pid);
}

// Signals only its own unreaped children. Each gets SIGTERM and 5 seconds to exit, then SIGKILL
// and a blocking wait, so no child outlives the fixture.
void ProcessReaper::end_all() {
  for (pid_t pid : pids_) {
    if (!is_unreaped_child(pid))
      continue;
    kill(pid, SIGTERM);
    if (!reaped_within(pid, std::chrono::seconds(5))) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  pids_.clear();
}

ProcessReaper::~ProcessReaper() {
  end_all();
}

// --- TempInstallation

TempInstallation::TempInstallation()
    : folder_(root_.make_folder("app")), home_(root_.make_folder("home")) {
  // Saved so the destructor can restore the variable or remove it.
  if (const char* value = std::getenv("SIGMO_GUI_HOME"))
    saved_home_ = value;
  setenv("SIGMO_GUI_HOME", home_.c_str(), 1);
}

TempInstallation::~TempInstallation() {
  // Reads both pid files before ending the processes, so that an engine started during the test is
  // ended as well.
  reaper_.add_from_file(home_ / "fake.pid");
  reaper_.add_from_file(home_ / "sigmo-engine.pid");
  reaper_.end_all();
  if (saved_home_)
    setenv("SIGMO_GUI_HOME", saved_home_->c_str(), 1);
  else
    unsetenv("SIGMO_GUI_HOME");
}

fs::path TempInstallation::interpreter() const {
  return folder_ / "runtime" / "python" / "python.exe";
}

fs::path TempInstallation::script() const {
  return folder_ / "binaries" / "sigmo_gui_http.py";
}

void TempInstallation::link_interpreter() const {
  fs::create_directories(interpreter().parent_path());
  // The link is named python.exe but runs the system's python3.
  fs::create_symlink("/usr/bin/python3", interpreter());
}

void TempInstallation::install_real_engine() const {
  // The script and the package beside it: the build's whole engine folder.
  fs::copy(fs::path(SIGMO_BIN_DIR) / "binaries", script().parent_path(),
           fs::copy_options::recursive);
}

// The prologue records the script's own pid in fake.pid under SIGMO_GUI_HOME so the destructor can
// end it. python_body follows verbatim at top level, with os and sys already imported.
void TempInstallation::install_fake_engine(const std::string& python_body) const {
  fs::create_directories(script().parent_path());
  std::ofstream out(script());
  out << "import os, sys\n"
      << "with open(os.path.join(os.environ['SIGMO_GUI_HOME'], 'fake.pid'), 'w') as f:\n"
      << "    f.write(str(os.getpid()))\n"
      << python_body;
}

} // namespace orbel_sigmo::testing
