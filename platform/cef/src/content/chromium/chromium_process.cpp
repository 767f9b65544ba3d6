#include "content/chromium/chromium_process.h"
#include "content/chromium/pipe_framer.h"
#include "core/barrier.h"
#include "lib/file_io.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cef_engine {
namespace {

// A descriptor of at least 10, close-on-exec: the spawn's dup2 onto 3 and 4 then always makes a
// new descriptor, which drops the flag (dup2 of a descriptor onto itself would keep it).
int high_descriptor(int fd) {
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

bool make_pipe(int& read_end, int& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  read_end = high_descriptor(fds[0]);
  write_end = high_descriptor(fds[1]);
  return read_end >= 0 && write_end >= 0;
}

void close_if_open(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

} // namespace

std::string chromium_program() {
  const char* chosen = std::getenv("CEF_SIM_CHROMIUM");
  return chosen != nullptr && *chosen != '\0' ? chosen : "/usr/bin/chromium";
}

std::string describe(const ProcessEnd& end) {
  return end.signal != 0 ? "killed by signal " + std::to_string(end.signal)
                         : "exit status " + std::to_string(end.code);
}

bool ChromiumProcess::start(const std::vector<std::string>& arguments, bool show_output,
                            OnMessage on_message, OnEnd on_end) {
  int child_in = -1, child_out = -1;
  if (!make_pipe(child_in, to_browser_) || !make_pipe(from_browser_, child_out)) {
    close_if_open(child_in);
    close_if_open(child_out);
    close_if_open(to_browser_);
    close_if_open(from_browser_);
    return false;
  }
  std::string program = chromium_program();
  std::vector<std::string> args;
  args.push_back(program);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!show_output) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, child_in, 3);
  posix_spawn_file_actions_adddup2(&actions, child_out, 4);
  int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close_if_open(child_in);
  close_if_open(child_out);
  if (failed != 0) {
    pid_ = -1;
    close_if_open(to_browser_);
    close_if_open(from_browser_);
    return false;
  }
  on_message_ = std::move(on_message);
  on_end_ = std::move(on_end);
  {
    MutexLock lock(write_mutex_);
    write_open_ = true;
  }
  reader_ = std::thread([this] { read_loop(); });
  return true;
}

bool ChromiumProcess::write(const std::string& message) {
  MutexLock lock(write_mutex_);
  if (!write_open_) {
    return false;
  }
  std::string framed = message;
  framed.push_back('\0');
  // Chromium ends by itself once its last window is closed, so a command may find the pipe
  // closed: the write then fails, and must not end the application by SIGPIPE.
  return sigmo::write_all(to_browser_, framed);
}

void ChromiumProcess::read_loop() {
  // Like every exported function, the reader thread has the engine's exception barrier: what
  // throws while one message is handled drops that message, and the thread reads on (its end
  // by an exception would end the process).
  constexpr const char* kReader = "ChromiumProcess::read_loop";
  auto handle = [this](std::string_view message) {
    exported(kReader, [&] { on_message_(message); });
  };
  PipeFramer framer;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(from_browser_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    framer.feed(std::string_view(chunk, static_cast<std::size_t>(n)), handle);
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessEnd end;
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  } else {
    end.code = WEXITSTATUS(status);
  }
  ended_.store(true);
  exported(kReader, [&] { on_end_(end); });
}

void ChromiumProcess::stop(int grace_ms) {
  {
    MutexLock lock(write_mutex_);
    write_open_ = false;
    close_if_open(to_browser_);
  }
  if (!reader_.joinable()) {
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  while (!ended_.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended_.load() && pid_ > 0) {
    ::kill(pid_, SIGKILL);
  }
  reader_.join();
  close_if_open(from_browser_);
}

ChromiumProcess::~ChromiumProcess() {
  stop(0);
}

} // namespace cef_engine
