// The Chromium backend's tests: each starts a fresh engine on the Chromium backend with a cache
// folder of its own and a client whose handlers log, and ends with no Chromium process left. The
// suites pick the program: the real Chromium (chromium_test.cpp) or the pipe's stand-in
// (chromium_pipe_test.cpp).
#pragma once

#include "content_fixture.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace cef_test {

// How long a test waits for what a real Chromium does: a bound against a hang, not a speed goal.
// On a loaded two-core machine a start and first load took up to 23 s.
inline constexpr auto kChromiumLimit = std::chrono::milliseconds(60000);

// A DevTools observer that keeps every method result ("<id> <success> <result>") and every event
// ("<method> <params>").
struct ToolsObserver : Counted<cef_dev_tools_message_observer_t> {
  std::mutex mutex;
  std::vector<std::string> results;
  std::vector<std::string> events;
  ToolsObserver();
  // The result for `id`, or "" before it came.
  std::string result_of(int id);
  // The first event whose text holds `part`, or "" before one came.
  std::string event_with(const std::string& part);
};

// The browser process whose command line names `profile_root`; 0 when there is none.
pid_t chromium_under(const std::filesystem::path& profile_root);

class ChromiumBackendTest : public ContentTest {
protected:
  void SetUp() override;
  void TearDown() override;

  virtual std::vector<std::string> process_arguments() { return {"/opt/app/orbel-sigmo"}; }

  bool saw(const std::string& event, std::chrono::milliseconds limit = kChromiumLimit);
  bool saw_start(const std::string& prefix);
  // Every event logged since the last take, one a line.
  std::string describe();
  void run_script(cef_browser_t* browser, const std::string& code);

  std::filesystem::path cache;
  ContentClient client;
};

} // namespace cef_test
