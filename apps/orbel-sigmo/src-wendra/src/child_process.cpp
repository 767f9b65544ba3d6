#include "child_process.h"

#include "lib/thread.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace orbel_sigmo {

namespace {

std::string system_message(int error) {
  return std::generic_category().message(error);
}

// Null-terminated pointer array over strings that outlive it.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class FileActions {
public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_)
      posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // Null standard streams, `descriptor_3` (when not -1) as 3 and no other descriptor, and the
  // working directory; 0 or the system's error number.
  int prepare(const std::filesystem::path& working_directory, int descriptor_3) {
    if (!ok_)
      return ENOMEM;
    for (int fd : {0, 1, 2}) {
      const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
      if (int error = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0))
        return error;
    }
    // A descriptor that is 3 already keeps its number; the duplication still clears its
    // close-on-exec flag.
    if (descriptor_3 >= 0) {
      if (int error = posix_spawn_file_actions_adddup2(&actions_, descriptor_3, 3))
        return error;
    }
    // The engine is long-lived: no other descriptor of the application may stay open in it.
    if (int error = posix_spawn_file_actions_addclosefrom_np(&actions_, descriptor_3 >= 0 ? 4 : 3))
      return error;
    return posix_spawn_file_actions_addchdir_np(&actions_, working_directory.c_str());
  }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// The engine keeps running after the application ends: its own session (no terminal's Ctrl-C or
// hang-up reaches it) and signal handling as for a fresh program, whatever the launching thread
// blocks or ignores.
class SpawnAttributes {
public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_)
      posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // 0 or the system's error number.
  int prepare() {
    if (!ok_)
      return ENOMEM;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
      sigaddset(&defaults, signal_number);
    if (int error = posix_spawnattr_setsigmask(&attributes_, &none))
      return error;
    if (int error = posix_spawnattr_setsigdefault(&attributes_, &defaults))
      return error;
    return posix_spawnattr_setflags(
        &attributes_,
        static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }

  const posix_spawnattr_t* get() const { return &attributes_; }

private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

std::string describe_end(int status) {
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status));
  // An exit code is 8 bits here, so the hexadecimal form for codes with bit 31 set never arises.
  return "exit code: " + std::to_string(WEXITSTATUS(status));
}

} // namespace

sigmo::Result<ChildProcess, std::string> ChildProcess::launch(const LaunchSpec& spec) {
  std::vector<std::string> argument_texts{spec.program.string()};
  argument_texts.insert(argument_texts.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> environment = spec.environment;
  auto argv = pointers_to(argument_texts);
  auto envp = pointers_to(environment);

  FileActions actions;
  if (int error = actions.prepare(spec.working_directory, spec.descriptor_3))
    return sigmo::Err{system_message(error)};
  SpawnAttributes attributes;
  if (int error = attributes.prepare())
    return sigmo::Err{system_message(error)};
  pid_t pid = 0;
  if (int error = posix_spawn(&pid, spec.program.c_str(), actions.get(), attributes.get(),
                              argv.data(), envp.data()))
    return sigmo::Err{system_message(error)};
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), owned_(other.owned_) {
  other.owned_ = false;
}

sigmo::Result<std::optional<std::string>, std::string> ChildProcess::poll_exit() {
  int status = 0;
  pid_t answer = 0;
  do {
    answer = waitpid(pid_, &status, WNOHANG);
  } while (answer < 0 && errno == EINTR);
  if (answer < 0) {
    // The pid is no longer ours to wait for (or to signal).
    owned_ = false;
    return sigmo::Err{system_message(errno)};
  }
  if (answer == 0)
    return std::optional<std::string>();
  owned_ = false;
  return std::optional<std::string>(describe_end(status));
}

void ChildProcess::kill_and_reap() {
  if (!owned_)
    return;
  owned_ = false;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::leave_running() {
  if (!owned_)
    return;
  owned_ = false;
  const pid_t pid = pid_;
  // Waits on this one pid only, so no other child's status is taken from whoever waits for it.
  // Should the thread not start, the process would be a zombie once it ended, as before; it is
  // left running either way.
  auto reaper = sigmo::spawn_thread("child-reaper", 0, [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  (void)reaper; // dropping the handle detaches the thread
}

std::vector<std::string>
environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [override_name, value] : overrides)
      replaced = replaced || name == override_name;
    if (!replaced)
      entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides)
    entries.push_back(name + "=" + value);
  return entries;
}

} // namespace orbel_sigmo
