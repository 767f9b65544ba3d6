// Renderer sub-processes: the launch, a failed launch and a renderer that does not exit.
#include "content_fixture.h"

#include <filesystem>
#include <fstream>

namespace cef_test {
namespace {

namespace fs = std::filesystem;

// Renderer sub-processes, opted in: the launch goes through the browser-process handler and a
// program that fails reaches the request handler as a failed launch.
class SubprocessTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    win32_sim::reset();
    events().take();
    cef_sim::allow(cef_sim::Finding::EmptyRuntimeSlot);
  }
  // Starts the engine with `program` as the renderer, launches opted in, and opens a browser for
  // `client`; null when either fails.
  cef_browser_t* open_with_renderer(const std::string& program, ContentClient& client) {
    cef_settings_t settings = default_settings();
    EngineString path(program);
    settings.browser_subprocess_path = *path.get();
    if (initialize(app, settings) != 1) {
      return nullptr;
    }
    cef_sim::set_launch_subprocesses(true);
    cef_window_info_t info{};
    info.size = sizeof info;
    EngineString url("data:text/html,x");
    return cef_browser_host_create_browser_sync(&info, client.give(), url.get(), nullptr, nullptr,
                                                nullptr);
  }
  // Closes the browser and waits until it is gone.
  void close_and_release(cef_browser_t* browser) {
    cef_browser_host_t* host = browser->get_host(browser);
    host->try_close_browser(host);
    release(host);
    EXPECT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
    release(browser);
  }
  TestApp app;
};

TEST_F(SubprocessTest, ARendererStartLaunchesTheSubprocessAndReportsAFailedLaunch) {
  ContentClient client;
  cef_browser_t* browser = open_with_renderer("/bin/false", client);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(cef_sim::pump_until([] {
    return events().count("on_render_process_terminated 4 1 renderer launch failed (simulated)") ==
           1;
  }));
  std::vector<cef_sim::Call> launches =
      cef_sim::calls("cb cef_browser_process_handler_t::on_before_child_process_launch");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].thread, "UI");
  EXPECT_EQ(cef_sim::calls("renderer launched").at(0).arguments, "/bin/false");
  close_and_release(browser);
  shutdown();
  EXPECT_TRUE(client.all_released());
}

// A renderer that never exits does not hold cef_shutdown: after a bounded wait it is killed.
TEST_F(SubprocessTest, ShutdownKillsARendererThatDoesNotExit) {
  fs::path script =
      fs::temp_directory_path() / ("cef_stuck_renderer_" + std::to_string(::getpid()) + ".sh");
  std::ofstream(script) << "#!/bin/sh\nexec sleep 60\n";
  fs::permissions(script, fs::perms::owner_all);
  ContentClient client;
  cef_browser_t* browser = open_with_renderer(script.string(), client);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::calls("renderer launched").size() == 1; }));
  close_and_release(browser);

  auto started = std::chrono::steady_clock::now();
  shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
      << "the 60-second renderer was not waited for";
  auto exits = cef_sim::calls("renderer exited");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].arguments, "1 137") << "killed";
  EXPECT_TRUE(client.all_released());
  fs::remove(script);
}

} // namespace
} // namespace cef_test
