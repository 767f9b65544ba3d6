#include "engine_fixture.h"

#include "runtime/cef_impl/client_handler.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/lib/posting.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <knownfolders.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace runtime::testing_support {
namespace {

// Set while a test runs: "<pid> <folder>" of the process that made the folder.
constexpr const char* kFolderOwner = "RUNTIME_TEST_FOLDER_OWNER";

// The test's own folder under the temporary folder, named by the process and the test (a
// parameterised test's "/" becomes "-", so the name is one folder the test can remove whole). A
// death test's child runs SetUp again in a process of its own and never its TearDown: its folder
// goes inside its parent's, which the parent removes.
std::filesystem::path test_folder() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  const std::string pid = std::to_string(getpid());
  if (const char* owner = std::getenv(kFolderOwner)) {
    const std::string_view value(owner);
    const std::size_t space = value.find(' ');
    if (space != std::string_view::npos && value.substr(0, space) != pid) {
      return std::filesystem::path(value.substr(space + 1)) / ("child-" + pid);
    }
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("runtime-test-" + pid + "-" + name);
  setenv(kFolderOwner, (pid + " " + folder.string()).c_str(), 1);
  return folder;
}

} // namespace

void EngineTest::SetUp() {
  cef_sim::reset();
  win32_sim::reset();
  cef_sim::set_process_arguments({"app"});
  unsetenv("WENDRA_CEF_REMOTE_DEBUGGING_PORT");
  unsetenv("CEF_PATH");
  folder_ = test_folder();
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_ / "appdata");
  win32_sim::set_known_folder(FOLDERID_LocalAppData, folder_ / "appdata");
}

void EngineTest::TearDown() {
  EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
  EXPECT_EQ(live_handler_blocks.load(), 0) << "handler objects of the runtime still alive";
  cef_sim::reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  unsetenv(kFolderOwner);
}

wendra::RuntimeStartArgs EngineTest::start_args() const {
  return {"org.example.test", {"wendra", "ipc"}, {}};
}

std::int32_t EngineTest::run(CefRuntime runtime,
                             std::function<void(const UiDispatchHandle&)> on_idle,
                             std::int32_t exit_code, std::function<bool()> done) {
  UiDispatchHandle handle = runtime.handle;
  bool started = false;
  bool asked = false;
  std::int32_t code =
      run_event_loop(std::move(runtime), [&, handle](wendra::RunLoopEvent event) mutable {
        events.push_back(event.tag());
        if (!std::holds_alternative<wendra::RunLoopEvent::LoopIdle>(event.kind) || asked) {
          return;
        }
        if (!started) {
          started = true;
          if (on_idle) {
            on_idle(handle);
          }
        }
        if (!done || done()) {
          asked = true;
          (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{exit_code}});
        } else {
          // `done` may turn on other threads without waking the idle loop: look again soon.
          cef_sim::request_pump(1);
        }
      });
  return code;
}

cef_browser_t* make_window_browser(const SharedRuntimeState& state, std::uint32_t window_id) {
  ClientPayload client;
  client.shared_state = state;
  client.window_id = window_id;
  client.hosted_webview = false;
  return cef_sim::make_browser({.client = make_client(std::move(client))});
}

} // namespace runtime::testing_support
