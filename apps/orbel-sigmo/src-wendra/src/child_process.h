// Launching a program as a child process and watching it without waiting, for the local engine's
// start. No shell is involved: the program and its arguments go to the system as they are.
//
// A ChildProcess is owned by the thread that launched it. The process's status can be collected
// only once, so the object remembers when it has been reaped and never signals a pid it no
// longer owns (the system may have handed that number to another process).
#pragma once

#include "lib/result.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbel_sigmo {

struct LaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments; // after the program's own name
  std::filesystem::path working_directory;
  std::vector<std::string> environment; // "NAME=value" entries, the whole environment
  int descriptor_3 = -1; // a descriptor of this process the child gets as its 3, or -1 for none
};

class ChildProcess {
public:
  // Starts the program with standard input, output and error on the null device and no other
  // descriptor but the launch's `descriptor_3`. The error is the system's description of why it
  // could not be started.
  static sigmo::Result<ChildProcess, std::string> launch(const LaunchSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Lets a running child go on running; does not wait for it.
  ~ChildProcess() = default;

  pid_t pid() const { return pid_; }

  // Without waiting: none while the process runs, else how it ended ("exit code: N" or
  // "signal N"). The error is the system's description of a failed query.
  sigmo::Result<std::optional<std::string>, std::string> poll_exit();

  // Kills a process that has not been reaped and waits for its end. Failures are ignored.
  void kill_and_reap();

  // Lets the process go on running on its own; this object no longer answers for it. A thread
  // of its own collects the process's end whenever it comes, so a process that ends while the
  // application runs does not stay a zombie; nobody waits for that thread.
  void leave_running();

private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  bool owned_ = true; // false once reaped or released, or after a failed query
};

// "NAME=value" for every variable of this process, with `overrides` replacing any entry of the
// same name and added at the end.
std::vector<std::string>
environment_with(const std::vector<std::pair<std::string, std::string>>& overrides);

} // namespace orbel_sigmo
