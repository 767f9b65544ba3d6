/*
 * Shared helpers for the Chromium backend's tests: a DevTools observer that records method results
 * and events under a lock, a /proc scan for a leftover browser process, and the fixture's set-up,
 * tear-down and waits. SetUp selects the Chromium backend through the environment and empties a
 * per-test cache folder before the engine starts, then hands that folder to initialize as the
 * cache path. TearDown runs ContentTest's tear-down first, then expects no browser process to name
 * the folder, then deletes it. The waits pump the UI thread until the event log matches or the
 * limit passes.
 */
#include "chromium_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace cef_test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One folder under the temporary folder per test: a parameterised test's name ("Test/Row")
// holds a slash, which would make it two folders, and the removal would leave the outer one.
fs::path cache_for_this_test() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  // The process id keeps two test runs on one machine from sharing a folder.
  return fs::temp_directory_path() / ("cef_chromium_" + std::to_string(::getpid()) + "_" + name);
}

} // namespace

ToolsObserver::ToolsObserver() {
  // Returning 0 leaves the message unclaimed, so it goes on to the method-result and event
  // callbacks below; every callback releases the browser reference it is handed.
  api.on_dev_tools_message = [](cef_dev_tools_message_observer_t*, cef_browser_t* b, const void*,
                                size_t) {
    release(b);
    return 0;
  };
  api.on_dev_tools_method_result = [](cef_dev_tools_message_observer_t* self, cef_browser_t* b,
                                      int id, int success, const void* result, size_t size) {
    auto* o = static_cast<ToolsObserver*>(from(self));
    // The mutex guards the vectors that result_of and event_with read from the test's thread.
    std::lock_guard lock(o->mutex);
    o->results.push_back(std::to_string(id) + " " + std::to_string(success) + " " +
                         std::string(static_cast<const char*>(result), size));
    release(b);
  };
  api.on_dev_tools_event = [](cef_dev_tools_message_observer_t* self, cef_browser_t* b,
                              const cef_string_t* method, const void* params, size_t size) {
    auto* o = static_cast<ToolsObserver*>(from(self));
    std::lock_guard lock(o->mutex);
    o->events.push_back(to_utf8(*method) + " " +
                        std::string(static_cast<const char*>(params), size));
    release(b);
  };
  api.on_dev_tools_agent_attached = [](cef_dev_tools_message_observer_t*, cef_browser_t* b) {
    release(b);
  };
  api.on_dev_tools_agent_detached = [](cef_dev_tools_message_observer_t*, cef_browser_t* b) {
    release(b);
  };
}

std::string ToolsObserver::result_of(int id) {
  std::lock_guard lock(mutex);
  for (const std::string& r : results) {
    // The trailing space keeps id 7 from matching a result that starts "70 1 ...".
    if (r.starts_with(std::to_string(id) + " ")) {
      return r;
    }
  }
  return {};
}

std::string ToolsObserver::event_with(const std::string& part) {
  std::lock_guard lock(mutex);
  for (const std::string& e : events) {
    if (e.find(part) != std::string::npos) {
      return e;
    }
  }
  return {};
}

pid_t chromium_under(const fs::path& profile_root) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    // Only numeric entries are processes; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // cmdline separates arguments with NUL bytes, which std::string holds, so find still matches
    // within single arguments.
    std::string line = read_text(entry.path() / "cmdline");
    if (line.find("--remote-debugging-pipe") != std::string::npos &&
        line.find(profile_root.string()) != std::string::npos &&
        line.find("--type=") == std::string::npos) {
      return std::stoi(name);
    }
  }
  return 0;
}

void ChromiumBackendTest::SetUp() {
  // Set before EngineTest::SetUp so the engine starts on the Chromium backend.
  setenv("CEF_SIM_CONTENT_BACKEND", "chromium", 1);
  cache = cache_for_this_test();
  // Clears whatever an earlier run with the same test name left behind.
  fs::remove_all(cache);
  EngineTest::SetUp();
  cef_sim::set_process_arguments(process_arguments());
  win32_sim::reset();
  // Empties the log so saw and describe see only this test's events.
  events().take();
  cef_sim::allow(cef_sim::Finding::EmptyRuntimeSlot);
  cef_settings_t settings = default_settings();
  EngineString path(cache.string());
  settings.cache_path = *path.get();
  ASSERT_EQ(initialize(app, settings), 1);
}

void ChromiumBackendTest::TearDown() {
  ContentTest::TearDown();
  unsetenv("CEF_SIM_CONTENT_BACKEND");
  // Checked after the engine's tear-down, when its Chromium should already have ended.
  EXPECT_EQ(chromium_under(cache), 0) << "Chromium outlived the engine";
  fs::remove_all(cache);
}

bool ChromiumBackendTest::saw(const std::string& event, std::chrono::milliseconds limit) {
  // Needs an event matching the whole text; saw_start below accepts a prefix.
  return cef_sim::pump_until([&] { return events().count(event) > 0; }, limit);
}

bool ChromiumBackendTest::saw_start(const std::string& prefix) {
  return cef_sim::pump_until(
      [&] {
        for (const std::string& e : events().peek()) {
          if (e.starts_with(prefix)) {
            return true;
          }
        }
        return false;
      },
      kChromiumLimit);
}

std::string ChromiumBackendTest::describe() {
  std::string text;
  for (const std::string& e : events().peek()) {
    text += e + "\n";
  }
  return text;
}

void ChromiumBackendTest::run_script(cef_browser_t* browser, const std::string& code) {
  cef_frame_t* frame = browser->get_main_frame(browser);
  EngineString text(code), url("http://wendra.localhost/test.js");
  frame->execute_java_script(frame, text.get(), url.get(), 1);
  release(frame);
}

} // namespace cef_test
