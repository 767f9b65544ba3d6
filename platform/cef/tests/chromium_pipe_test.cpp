// The Chromium backend against the pipe's stand-in (fake_chromium.cpp), for what a real Chromium
// does not do on demand: messages of the wrong shape, an attach it refuses, a renderer's death and
// a request paused as its target closes.
#include "chromium_fixture.h"
#include "fake_chromium_burst.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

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

  // Waits until the stand-in has received a command whose line holds `line`, running the UI
  // thread's work meanwhile.
  bool received(const std::string& line) {
    return cef_sim::pump_until([&] { return commands().find(line) != std::string::npos; },
                               kChromiumLimit);
  }

  fs::path command_log;
};

TEST_F(FakeChromiumTest, MessagesOfTheWrongShapeAreDroppedAndSaidOncePerKind) {
  play("malformed");
  ::testing::internal::CaptureStderr();
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  // The title the stand-in sends after its burst: the backend read on.
  EXPECT_TRUE(saw("on_title_change after the burst")) << describe();
  close_browser(browser);
  std::string said = ::testing::internal::GetCapturedStderr();

  std::set<std::string> kinds;
  for (const auto& message : fake_chromium::kBurst) {
    kinds.insert(message.fault);
  }
  std::istringstream lines(said);
  std::vector<std::string> dropped;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("cef: dropped a DevTools message")) {
      dropped.push_back(line);
    }
  }
  EXPECT_EQ(dropped.size(), kinds.size()) << said;
  for (const std::string& kind : kinds) {
    EXPECT_EQ(
        std::count_if(dropped.begin(), dropped.end(),
                      [&](const std::string& line) { return line.ends_with("(" + kind + ")"); }),
        1)
        << kind << "\n"
        << said;
  }
  // Nothing of the dropped messages reached the runtime.
  EXPECT_EQ(events().count("on_render_process_terminated"), 0u) << describe();
  EXPECT_EQ(starting_with(events().peek(), "on_address_change").size(), 1u) << describe();
  EXPECT_EQ(events().count("on_load_end main 200"), 1u) << describe();
  EXPECT_TRUE(client.all_released());
}

using FakeChromiumDeathTest = FakeChromiumTest;

// Chromium ending by itself while its window is open ends the process with status 1 and a line
// that says how: with status 0 it was stopped from outside (an interrupt such as Ctrl+C, or a stop
// signal, that reached it and not the application), with any other it failed.
TEST_F(FakeChromiumDeathTest, ChromiumEndingUnderAnOpenWindowEndsTheProcessAndSaysHow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start: its cache folder goes inside this one's.
  const std::optional<std::string> saved_tmpdir =
      std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  fs::create_directories(cache / "children");
  setenv("TMPDIR", (cache / "children").c_str(), 1);
  struct Row {
    const char* script;
    const char* said;
  };
  const Row rows[] = {
      {"exit 0", "cef: Chromium was stopped from outside the application, by an interrupt \\(such "
                 "as Ctrl\\+C\\) or a stop signal, while its window was open \\(exit status 0\\)"},
      {"exit 3", "cef: Chromium ended unexpectedly \\(exit status 3\\)"},
  };
  for (const Row& row : rows) {
    EXPECT_EXIT(
        {
          cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
          if (saw("on_load_end main 200")) {
            run_script(browser, row.script);
            saw("the process ends before this");
          }
          std::_Exit(2);
        },
        ::testing::ExitedWithCode(1), row.said)
        << row.script;
  }
  if (saved_tmpdir) {
    setenv("TMPDIR", saved_tmpdir->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(FakeChromiumTest, DevToolsCallsForASessionThatCouldNotBeAttachedFail) {
  play("refuse-tools-attach");
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  cef_browser_host_t* host = browser->get_host(browser);
  ToolsObserver observer;
  cef_registration_t* registration = host->add_dev_tools_message_observer(host, observer.give());
  ASSERT_NE(registration, nullptr);
  EngineString info("Target.getTargetInfo");
  // Sent before the page's sessions exist: it waits for the runtime's session.
  EXPECT_EQ(host->execute_dev_tools_method(host, 7, info.get(), nullptr), 7);
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.result_of(7).empty(); }, kChromiumLimit));
  EXPECT_TRUE(observer.result_of(7).starts_with("7 0 ")) << observer.result_of(7);
  // Sent once the attach has failed.
  EXPECT_EQ(host->execute_dev_tools_method(host, 8, info.get(), nullptr), 8);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.result_of(8).empty(); }, kChromiumLimit));
  EXPECT_TRUE(observer.result_of(8).starts_with("8 0 ")) << observer.result_of(8);
  // Neither went to the browser's own endpoint in the page's place.
  EXPECT_EQ(commands().find("browser Target.getTargetInfo"), std::string::npos) << commands();
  release(registration);
  release(host);
  close_browser(browser);
  cef_sim::pump(5);
  EXPECT_EQ(observer.refs, 0);
}

// A message nested deeper than the backend reads safely is dropped (said once) and the next one
// is handled; the reply it was still ends its wait, as failed.
TEST_F(FakeChromiumTest, AMessageNestedTooDeeplyIsDroppedAndTheNextIsHandled) {
  play("deep");
  ::testing::internal::CaptureStderr();
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  cef_browser_host_t* host = browser->get_host(browser);
  ToolsObserver observer;
  cef_registration_t* registration = host->add_dev_tools_message_observer(host, observer.give());
  EngineString info("Target.getTargetInfo");
  EXPECT_EQ(host->execute_dev_tools_method(host, 7, info.get(), nullptr), 7);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.result_of(7).empty(); }, kChromiumLimit));
  EXPECT_TRUE(observer.result_of(7).starts_with("7 0 ")) << observer.result_of(7);
  EXPECT_TRUE(saw("on_title_change after the deep one")) << describe();
  release(registration);
  release(host);
  close_browser(browser);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cef: dropped a DevTools message of the wrong shape (nested deeper than 512 "
                      "levels)\n"),
            std::string::npos)
      << said;
  cef_sim::pump(5);
  EXPECT_EQ(observer.refs, 0);
}

// A paused request whose message cannot be read whole, but whose request id and session can, is
// failed at once: Chromium would keep it paused for ever.
TEST_F(FakeChromiumTest, APausedRequestThatCannotBeReadIsFailedAtOnce) {
  play("unreadable-paused");
  ::testing::internal::CaptureStderr();
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  EXPECT_TRUE(saw("on_title_change after the paused ones")) << describe();
  for (const auto& message : fake_chromium::kUnreadablePaused) {
    EXPECT_TRUE(received(std::string(message.session) + " Fetch.failRequest " + message.request_id))
        << message.request_id << "\n"
        << commands();
  }
  close_browser(browser);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(events().count("io open"), 0u) << describe();
  EXPECT_TRUE(client.all_released());
}

// The reader thread's barrier: an exception while one message is handled drops that message, and
// the thread reads on.
TEST_F(FakeChromiumTest, AnExceptionWhileAMessageIsHandledDropsThatMessageAlone) {
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  cef_browser_host_t* host = browser->get_host(browser);
  ToolsObserver observer;
  cef_registration_t* registration = host->add_dev_tools_message_observer(host, observer.give());
  cef_sim::allow(cef_sim::Finding::EngineException);
  cef_sim::throw_in("ChromiumProcess::read_loop", 1);
  run_script(browser, "1"); // the reply to its Runtime.evaluate, or an earlier message, throws
  EngineString info("Target.getTargetInfo");
  EXPECT_EQ(host->execute_dev_tools_method(host, 9, info.get(), nullptr), 9);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.result_of(9).empty(); }, kChromiumLimit));
  EXPECT_TRUE(observer.result_of(9).starts_with("9 1 ")) << observer.result_of(9);
  cef_sim::Ledger book = cef_sim::ledger();
  ASSERT_EQ(book.count(cef_sim::Finding::EngineException), 1u) << book.describe();
  EXPECT_TRUE(std::any_of(book.findings.begin(), book.findings.end(), [](const auto& finding) {
    return finding.kind == cef_sim::Finding::EngineException &&
           finding.function == "ChromiumProcess::read_loop";
  })) << book.describe();
  release(registration);
  release(host);
  close_browser(browser);
}

// A request the page makes is served on the engine's I/O thread from its pause to its answer:
// the answer goes back to Chromium while the UI thread does nothing at all, not even pumping.
TEST_F(FakeChromiumTest, APausedRequestIsAnsweredWithoutTheUiThread) {
  play("page-fetch");
  TestFactory factory;
  factory.pages["/data.json"] = {"application/json", "{}", Road::Process, ""};
  register_site(factory);
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  events().take();
  run_script(browser, "fetch('/data.json')");
  bool fulfilled = false;
  for (int i = 0; i < 5000 && !fulfilled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fulfilled = commands().find("session-1 Fetch.fulfillRequest") != std::string::npos;
  }
  EXPECT_TRUE(fulfilled) << commands();
  for (const std::string& event : events().take()) {
    EXPECT_FALSE(event.ends_with("NOT-IO")) << event;
  }
  close_browser(browser);
  shutdown(); // before the factory goes
  EXPECT_TRUE(client.all_released());
}

// How the engine lets go of a request the runtime's handler holds.
enum class LetGo {
  PageLeavesForADownload,
  RuntimeNavigates,
  RendererDies,
  BrowserCloses,
  Shutdown
};

class LetGoTest : public FakeChromiumTest, public ::testing::WithParamInterface<LetGo> {};

// A request the page made, held by the runtime's handler, that the engine lets go of is failed
// "Aborted": Chromium keeps a paused request waiting for its answer for ever. At shutdown Chromium
// is closed first, and its paused requests end with it.
TEST_P(LetGoTest, APausedRequestTheEngineLetsGoOfIsFailed) {
  TestFactory factory;
  factory.pages["/slow"] = {"text/plain", "late", Road::Hold, ""};
  factory.pages["/file.bin"] = {"application/octet-stream", "bytes", Road::OpenNow, ""};
  register_site(factory);
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  ASSERT_TRUE(saw("on_load_end main 200")) << describe();
  run_script(browser, "pause slow-1 Fetch http://wendra.localhost/slow");
  ASSERT_TRUE(cef_sim::pump_until([&] { return factory.last() && factory.last()->waiting; },
                                  kChromiumLimit))
      << describe();
  switch (GetParam()) {
  case LetGo::PageLeavesForADownload: {
    run_script(browser, "pause nav-1 Document http://wendra.localhost/file.bin");
    EXPECT_TRUE(received("session-1 Fetch.fulfillRequest nav-1")) << commands();
    break;
  }
  case LetGo::RuntimeNavigates: {
    cef_frame_t* frame = browser->get_main_frame(browser);
    EngineString url("http://wendra.localhost/index.html");
    frame->load_url(frame, url.get());
    release(frame);
    break;
  }
  case LetGo::RendererDies:
    run_script(browser, "crash");
    EXPECT_TRUE(saw_start("on_render_process_terminated")) << describe();
    break;
  case LetGo::BrowserCloses:
    close_browser(std::exchange(browser, nullptr));
    break;
  case LetGo::Shutdown:
    release(std::exchange(browser, nullptr));
    cef_sim::allow(cef_sim::Finding::ShutdownWithOpenBrowsers);
    shutdown();
    // The handler keeps the callback it holds until cancelled, and the shutdown cancels nothing.
    release(factory.last()->waiting.exchange(nullptr));
    EXPECT_TRUE(client.all_released());
    return;
  }
  EXPECT_TRUE(received("session-1 Fetch.failRequest slow-1 Aborted")) << commands();
  if (browser != nullptr) {
    close_browser(browser);
  }
  shutdown(); // before the factory goes
  EXPECT_TRUE(client.all_released());
}

// A request paused as its browser's target closes, after the backend let go of the page, is
// still answered.
TEST_F(FakeChromiumTest, ARequestPausedAsItsBrowserClosesIsFailed) {
  play("paused-at-close");
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  ASSERT_TRUE(saw("on_load_end main 200")) << describe();
  close_browser(browser);
  EXPECT_TRUE(received("session-1 Fetch.failRequest late-1 Aborted")) << commands();
  shutdown();
  EXPECT_TRUE(client.all_released());
}

std::string let_go_name(const ::testing::TestParamInfo<LetGo>& info) {
  static const char* const names[] = {"PageLeavesForADownload", "RuntimeNavigates", "RendererDies",
                                      "BrowserCloses", "Shutdown"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Roads, LetGoTest,
                         ::testing::Values(LetGo::PageLeavesForADownload, LetGo::RuntimeNavigates,
                                           LetGo::RendererDies, LetGo::BrowserCloses,
                                           LetGo::Shutdown),
                         let_go_name);

// A client on the debugging port may attach to a page before the backend hears of it: to the
// start-up page when it attached before the backend asked for targets, to a window the backend
// opened while it attaches to every new page. Chromium then reports the page attached; it is the
// backend's all the same, and becomes the waiting browser's window.
TEST_F(FakeChromiumTest, PagesAnotherClientAttachedFirstBecomeTheWaitingBrowsersWindows) {
  play("attached-first");
  cef_browser_t* first = open_browser(client, "http://wendra.localhost/index.html");
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  events().take();
  cef_browser_t* second = open_browser(client, "http://wendra.localhost/index.html");
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  EXPECT_TRUE(received("session-3 Page.navigate")) << commands();
  close_browser(first);
  close_browser(second);
  EXPECT_TRUE(client.all_released());
}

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
