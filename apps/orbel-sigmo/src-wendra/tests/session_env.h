// Puts SIGMO_GUI_HOME and the simulated profile folder back as they were after a test.
#pragma once

#include <knownfolders.h>
#include <win32_sim/control.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orbel_sigmo::testing {

class SessionEnvironment {
public:
  SessionEnvironment() {
    if (const char* value = std::getenv("SIGMO_GUI_HOME"))
      saved_ = value;
    win32_sim::reset();
  }
  ~SessionEnvironment() {
    if (saved_)
      setenv("SIGMO_GUI_HOME", saved_->c_str(), 1);
    else
      unsetenv("SIGMO_GUI_HOME");
    win32_sim::reset();
  }
  SessionEnvironment(const SessionEnvironment&) = delete;
  SessionEnvironment& operator=(const SessionEnvironment&) = delete;

private:
  std::optional<std::string> saved_;
};

} // namespace orbel_sigmo::testing
