/*
 * Starts real renderer sub-processes when they are enabled, watches each one from its own reaper
 * thread, and waits for them at shutdown. launch_renderer builds the renderer command line, lets
 * the application's browser process handler edit it, and spawns the program. Each reaper waits for
 * its child to end without reaping it, marks it exited under the launcher mutex, then reaps it and
 * reports a nonzero exit to the request handler on the UI thread. join_reapers runs as the
 * JoinRenderers shutdown step and from reset_subprocesses: it kills any child still running after
 * the wait, then joins every reaper.
 */
#include "content/subprocess.h"

#include "browser/client_handlers.h"
#include "core/command_line.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/mutex.h"
#include "core/posting.h"
#include "core/process_steps.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, passed to posix_spawn unchanged.
extern char** environ;

namespace cef_engine {
namespace {

// How long shutdown waits for the renderers to exit before it kills the rest.
constexpr std::chrono::seconds kExitWait{2};

// A started renderer and the thread that reaps it. `exited` is set, under the launcher's
// mutex, once the process has ended but before it is reaped, so a pid that is killed is
// still ours and never a reused one.
struct Child {
  pid_t pid = 0;
  bool exited = false;
  std::thread reaper;
};

struct Launcher {
  Mutex mutex;                                   // never held across a call out
  std::optional<bool> enabled GUARDED_BY(mutex); // test control's choice, else the environment's
  std::vector<std::shared_ptr<Child>> children GUARDED_BY(mutex);
};

Launcher& launcher() {
  static auto* instance = new Launcher;
  return *instance;
}

// Uses the settings' subprocess path; when it is empty, uses the running executable's own path.
std::string subprocess_program() {
  std::string path;
  {
    MutexLock lock(engine().mutex);
    if (engine().settings) {
      path = engine().settings->browser_subprocess_path;
    }
  }
  if (path.empty()) {
    char buffer[4096];
    // readlink does not add a terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  return path;
}

// The arguments of the command line as the runtime left it, program first.
std::vector<std::string> arguments_of(const CommandLineContents& line) {
  std::vector<std::string> out{line.program};
  for (const auto& [name, value] : line.switches) {
    // Each switch becomes "--name", or "--name=value" when it has a value, and the plain arguments
    // come after all switches.
    out.push_back("--" + name + (value ? "=" + *value : std::string()));
  }
  out.insert(out.end(), line.arguments.begin(), line.arguments.end());
  return out;
}

void renderer_exited(const BrowserRef& b, int code) {
  log_call("renderer exited", std::to_string(b->id) + " " + std::to_string(code));
  // A clean exit is only logged.
  if (code == 0) {
    return;
  }
  // The report is posted to the UI thread and skipped there if the browser is no longer open.
  // Every nonzero code is reported as TS_LAUNCH_FAILED; for example, a renderer killed by SIGKILL
  // reports code 137.
  post_ui([b, code] {
    {
      MutexLock lock(b->mutex);
      if (b->life != Life::Open) {
        return;
      }
    }
    std::u16string text = u"renderer launch failed (simulated)";
    cef_string_t value{text.data(), text.size(), nullptr};
    with_request_handler(*b, [&](cef_request_handler_t* h) {
      call_slot(h, &cef_request_handler_t::on_render_process_terminated,
                "on_render_process_terminated", "TS_LAUNCH_FAILED", give(b->browser),
                TS_LAUNCH_FAILED, code, &value);
    });
  });
}

} // namespace

bool subprocesses_enabled() {
  MutexLock lock(launcher().mutex);
  if (launcher().enabled) {
    return *launcher().enabled;
  }
  // Only the exact value "1" enables launching, and a choice made by test control overrides the
  // environment.
  const char* text = std::getenv("CEF_SIM_LAUNCH_SUBPROCESSES");
  return text != nullptr && std::string(text) == "1";
}

void set_subprocesses_enabled(bool on) {
  MutexLock lock(launcher().mutex);
  launcher().enabled = on;
}

void launch_renderer(const BrowserRef& b) {
  if (!subprocesses_enabled()) {
    return;
  }
  BrowserHandler handler = browser_handler();
  cef_command_line_t* line = command_line_from_arguments(
      {subprocess_program(), "--type=renderer", "--renderer-client-id=" + std::to_string(b->id)},
      Owner::Engine);
  if (handler && *handler) {
    call_slot(handler->get(), &cef_browser_process_handler_t::on_before_child_process_launch,
              "on_before_child_process_launch", std::to_string(b->id), give(line));
  }
  // The snapshot is taken after the handler's call, so its edits to the line reach the spawned
  // process.
  std::optional<CommandLineContents> snapshot = snapshot_of(line);
  drop_internal(line);
  std::vector<std::string> arguments = arguments_of(*snapshot);
  std::vector<char*> argv;
  for (std::string& a : arguments) {
    // argv points into `arguments`, which outlives the spawn.
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the program must be given as a path. A failed spawn is
  // reported as exit code 127.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    renderer_exited(b, 127);
    return;
  }
  log_call("renderer launched", arguments[0]);
  auto child = std::make_shared<Child>();
  child->pid = pid;
  // The lock is held until this function returns, so the reaper cannot mark its child exited
  // before the child is in the list.
  MutexLock lock(launcher().mutex);
  launcher().children.push_back(child);
  child->reaper = std::thread([b, child] {
    siginfo_t info{};
    // WNOWAIT leaves the ended process unreaped, so its pid cannot be reused while `exited` is
    // being set. A call interrupted by a signal is retried.
    while (::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    {
      MutexLock lock(launcher().mutex);
      child->exited = true;
    }
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status when the process exited, else 128 plus the signal that ended it.
    renderer_exited(b, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  });
}

void join_reapers() {
  std::vector<std::shared_ptr<Child>> children;
  {
    MutexLock lock(launcher().mutex);
    // Swapping takes the current children out of the list. A renderer launched after this point is
    // not waited for by this call.
    children.swap(launcher().children);
  }
  // A renderer that does not exit within the wait is killed: shutdown never hangs on one.
  auto deadline = std::chrono::steady_clock::now() + kExitWait;
  for (;;) {
    bool all_exited = true;
    {
      MutexLock lock(launcher().mutex);
      for (const auto& child : children) {
        all_exited = all_exited && child->exited;
      }
      // Only children not yet marked exited are killed. Since `exited` is set before the reap, and
      // under this same lock, a pid killed here still belongs to that child.
      if (all_exited || std::chrono::steady_clock::now() >= deadline) {
        for (const auto& child : children) {
          if (!child->exited) {
            ::kill(child->pid, SIGKILL);
          }
        }
        break;
      }
    }
    // Polls every 10 ms until every child has exited or the wait has run out.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const auto& child : children) {
    // Each reaper ends after its child is reaped, and the reaper reports the exit before it does.
    child->reaper.join();
  }
}

void reset_subprocesses() {
  join_reapers();
  MutexLock lock(launcher().mutex);
  // Test control's choice is dropped, so the environment decides again.
  launcher().enabled.reset();
}

namespace {
// Registers join_reapers to run at the JoinRenderers step of shutdown.
const ProcessStep join_renderers_step(ShutdownStep::JoinRenderers, &join_reapers);
} // namespace

} // namespace cef_engine
