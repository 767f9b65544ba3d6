// The framework's run on the simulated engine, in this process: windows of the configuration,
// the setup hook, the application's window listeners and how the run ends. Every test ends with
// the engine's ledger at zero.
#include "wendra/app.h"
#include "wendra/page_script.h"
#include "wendra_test_assets.h"

#include "runtime/cef_impl/window_request.h"
#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/shared_state.h"
#include "runtime/lib/ui_message.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <gtest/gtest.h>
#include <knownfolders.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace wendra {
namespace {

using runtime::UiMessage;

// Each test starts the simulated engine and window system from a reset state. A fresh folder is
// given to win32_sim as the LocalAppData known folder, and TearDown judges the engine's ledger
// before resetting again.
class RunTest : public ::testing::Test {
protected:
  void SetUp() override {
    cef_sim::reset();
    win32_sim::reset();
    cef_sim::set_process_arguments({"app"});
    // Cleared so that values in the test runner's environment do not reach the run.
    unsetenv("WENDRA_CEF_REMOTE_DEBUGGING_PORT");
    unsetenv("CEF_PATH");
    // The process id plus the test name keeps concurrent test processes and separate tests from
    // sharing a folder. remove_all first clears whatever a previous run with the same name left.
    folder_ = std::filesystem::temp_directory_path() /
              ("wendra-run-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "appdata");
    win32_sim::set_known_folder(FOLDERID_LocalAppData, folder_ / "appdata");
  }

  void TearDown() override {
    // Checked before cef_sim::reset(), so the state this test left is what gets judged. describe()
    // tells what is held when the ledger is not zero.
    EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
    cef_sim::reset();
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Window "main" (opened at start) and window "later" (not opened).
  static Context context() {
    // later sets create = false, so main is the only window opened at start, which several tests
    // check through cef_sim::windows().
    Context context;
    context.app.identifier = "org.example.wendra-run";
    context.app.page_script_included = true;
    context.page_script = page_script();
    context.assets = wendra_test_assets();
    WindowConfig main;
    main.title = "Run";
    main.width = 640;
    main.height = 480;
    WindowConfig later;
    later.label = "later";
    later.create = false;
    context.windows = {main, later};
    // A 16 by 16 image at 4 bytes per pixel: 1024 bytes, all 0x80.
    context.default_icon = Icon{std::vector<std::uint8_t>(16 * 16 * 4, 0x80), 16, 16};
    return context;
  }

  // ASSERT_TRUE needs a void function, hence this helper. On a failed post it returns only from
  // here, and the calling hook carries on.
  static void post(const App& app, UiMessage message) {
    ASSERT_TRUE(runtime::post_to_ui_thread(app.handle(), std::move(message)).ok());
  }

  std::filesystem::path folder_;
};

TEST_F(RunTest, TheHookRunsOnceWithTheCreatedWindowsAndTheExitCodeComesBack) {
  int hooks = 0;
  std::vector<cef_sim::WindowInfo> windows_at_hook;
  Builder builder = Builder::with_default_settings();
  builder.setup_hook([&](App& app) -> sigmo::Result<Unit, std::string> {
    ++hooks;
    windows_at_hook = cef_sim::windows();
    EXPECT_FALSE(app.get_webview_window("later"));
    auto main = app.get_webview_window("main");
    EXPECT_TRUE(main);
    if (main) {
      EXPECT_EQ(main->label(), "main");
      EXPECT_TRUE(main->eval("window.ran = 1;").ok());
    }
    // Posted through the UI queue rather than returned, so the run's result of 3, checked below,
    // proves the exit request was carried out.
    post(app, UiMessage{UiMessage::ExitRequest{3}});
    return Unit{};
  });

  auto ran = run(std::move(builder), context());
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  EXPECT_EQ(*ran, 3);
  EXPECT_EQ(hooks, 1);
  ASSERT_EQ(windows_at_hook.size(), 1u) << "only the window to create at start";
  EXPECT_EQ(windows_at_hook[0].title, "Run");
  EXPECT_EQ(windows_at_hook[0].icon_scales.size(), 1u) << "the default icon";
}

// The engine announces itself ready once; a second announcement, after the application has
// started, opens no window again and runs no setup again.
TEST_F(RunTest, ASecondEngineReadyStartsNothingAgain) {
  int hooks = 0;
  Builder builder = Builder::with_default_settings();
  builder.setup_hook([&](App& app) -> sigmo::Result<Unit, std::string> {
    ++hooks;
    runtime::UiDispatchHandle handle = app.handle();
    // Put off to a later pass, when the handler is no longer busy with the first.
    EXPECT_TRUE(runtime::defer_on_ui_thread([handle] {
      // Delivered straight to the app's event handler. The single hook call and the single window
      // checked below show that it started nothing.
      runtime::deliver_app_event(handle.state, RunLoopEvent{RunLoopEvent::EngineReady{}});
      (void)runtime::post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{5}});
    }));
    return Unit{};
  });

  auto ran = run(std::move(builder), context());
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  EXPECT_EQ(*ran, 5);
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(cef_sim::windows().size(), 1u);
}

TEST_F(RunTest, EvalRunsTheScriptInTheMainFrame) {
  Builder builder = Builder::with_default_settings();
  builder.setup_hook([&](App& app) -> sigmo::Result<Unit, std::string> {
    EXPECT_TRUE(app.get_webview_window("main")->eval("window.ran = 1;").ok());
    post(app, UiMessage{UiMessage::ExitRequest{0}});
    return Unit{};
  });
  ASSERT_TRUE(run(std::move(builder), context()).ok());
  // Every execute_java_script call the simulated engine saw. Exactly one means that eval sent its
  // script once and nothing else used that call in this run.
  auto scripts = cef_sim::calls("cef_frame_t::execute_java_script");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].arguments.find("window.ran = 1;"), std::string::npos);
}

TEST_F(RunTest, AHookErrorEndsTheRunWithIt) {
  Builder builder = Builder::with_default_settings();
  builder.setup_hook(
      [](App&) -> sigmo::Result<Unit, std::string> { return sigmo::Err{std::string("no icons")}; });
  auto ran = run(std::move(builder), context());
  ASSERT_FALSE(ran.ok());
  EXPECT_NE(ran.error().message.find("no icons"), std::string::npos) << ran.error().message;
  // main was opened before the hook ran, so the failed run still leaves it in cef_sim::windows().
  EXPECT_EQ(cef_sim::windows().size(), 1u);
}

// Closing main, the only open window, ends the run with 0 without any exit request being posted.
TEST_F(RunTest, ListenersHearTheirWindowAndTheLastCloseEndsTheRunWithZero) {
  std::vector<std::size_t> main_notices;
  int other_notices = 0;
  Builder builder = Builder::with_default_settings();
  builder.setup_hook([&](App& app) -> sigmo::Result<Unit, std::string> {
    app.on_window_notice(
        "main", [&](const WindowNotice& notice) { main_notices.push_back(notice.kind.index()); });
    app.on_window_notice("later", [&](const WindowNotice&) { ++other_notices; });
    // Window "main" was the first window: id 0.
    post(app, UiMessage{
                  UiMessage::ToWindow{0, runtime::WindowRequest{runtime::WindowRequest::Close{}}}});
    return Unit{};
  });

  auto ran = run(std::move(builder), context());
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  EXPECT_EQ(*ran, 0);
  // The variant indexes this test expects within WindowNotice::kind: 2 for a close request, 3 for
  // destroyed.
  const std::size_t close_requested = 2, destroyed = 3;
  ASSERT_FALSE(main_notices.empty());
  EXPECT_NE(std::find(main_notices.begin(), main_notices.end(), close_requested),
            main_notices.end());
  // Destroyed must be the last notice that main's listener hears.
  EXPECT_EQ(main_notices.back(), destroyed);
  // later was never opened, so its listener must hear nothing.
  EXPECT_EQ(other_notices, 0);
}

} // namespace
} // namespace wendra
