// The Chromium backend against the pipe's stand-in (fake_chromium.cpp), for what a real Chromium
// does not do on demand.
#include "chromium_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cef_test {
namespace {

namespace fs = std::filesystem;

class FakeChromiumTest : public ChromiumBackendTest {
protected:
  void SetUp() override {
    setenv("CEF_SIM_CHROMIUM", CEF_FAKE_CHROMIUM, 1);
    ChromiumBackendTest::SetUp();
    command_log = cache / "commands.log";
    setenv("FAKE_CHROMIUM_LOG", command_log.c_str(), 1);
  }
  void TearDown() override {
    ChromiumBackendTest::TearDown();
    unsetenv("CEF_SIM_CHROMIUM");
    unsetenv("FAKE_CHROMIUM_PLAY");
    unsetenv("FAKE_CHROMIUM_LOG");
  }

  void play(const char* name) { setenv("FAKE_CHROMIUM_PLAY", name, 1); }

  // The commands the stand-in received, "<session or browser> <method>" a line.
  std::string commands() {
    std::ifstream in(command_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path command_log;
};

// Chromium ends by itself once its last window is closed (the stand-in at once, a real one a
// moment later); the engine's shutdown still says goodbye on the pipe, which must not end the
// application by SIGPIPE.
TEST_F(FakeChromiumTest, ShutdownAfterChromiumEndedByItselfEndsCleanly) {
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  close_browser(browser);
  ASSERT_TRUE(cef_sim::pump_until([&] { return chromium_under(cache) == 0; }, kChromiumLimit));
  shutdown();
  EXPECT_TRUE(client.all_released());
}

} // namespace
} // namespace cef_test
