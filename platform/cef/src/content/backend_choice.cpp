// The one setting that picks the content backend, read at cef_initialize: "simulated" or
// "chromium". Unset, an application gets Chromium and a process under test control the
// simulated backend.
#include "content/backend_choice.h"
#include "browser/content_backend.h"
#include "content/chromium/chromium_backend.h"
#include "content/simulated_backend.h"
#include "core/control_state.h"
#include "core/process_steps.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace cef_engine {
namespace {

std::atomic<ContentBackend*> chosen{nullptr};

// An application that cannot show its windows says so in one line and ends, rather than run
// with nothing on the screen.
[[noreturn]] void cannot_run(const std::string& reason) {
  std::string line = "cef: " + reason + "\n";
  ssize_t written = ::write(2, line.data(), line.size());
  (void)written;
  ::_exit(1);
}

} // namespace

std::optional<std::string> choose_content_backend() {
  const char* setting = std::getenv("CEF_SIM_CONTENT_BACKEND");
  std::string name = setting != nullptr && *setting != '\0' ? setting
                     : under_test_control()                 ? "simulated"
                                                            : "chromium";
  if (name == "simulated") {
    chosen.store(&simulated_backend());
    return std::nullopt;
  }
  if (name != "chromium") {
    return "CEF_SIM_CONTENT_BACKEND names no content backend: \"" + name + "\"";
  }
  if (std::optional<std::string> missing = chromium_unavailable()) {
    if (under_test_control()) {
      return missing;
    }
    cannot_run(*missing);
  }
  chosen.store(&chromium_backend());
  return std::nullopt;
}

namespace {
ContentBackend& chosen_backend() {
  ContentBackend* backend = chosen.load();
  return backend != nullptr ? *backend : simulated_backend();
}
const bool installed = (install_content_backend(&chosen_backend), true);
const ProcessStep choose_backend(&choose_content_backend);
const ProcessStep start_backend(StartStep::StartContentBackend, [] { content_backend().start(); });
const ProcessStep stop_backend(ShutdownStep::StopContentBackend, [] { content_backend().stop(); });
} // namespace

} // namespace cef_engine
