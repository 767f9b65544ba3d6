// Requests a real Chromium pauses for the engine, answered on every road: a fetch the runtime's
// handler holds while its page moves on ends in Chromium, so the page hears of it where it lives
// on, and every request Chromium paused got exactly one answer (what the backend and Chromium
// said is read from a relay of the pipe, chromium_relay.cpp).
#include "chromium_fixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace cef_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the page may wait for its held fetch to end once the engine let go of it: an answer
// comes at once, a request left paused never.
constexpr auto kEndLimit = 30000ms;

// The page fetches /slow and titles itself with how the fetch ended.
constexpr const char* kHeldFetch = R"(fetch('/slow').then(
    answer => answer.text().then(text => { document.title = 'answered ' + text; }),
    error => { document.title = 'rejected ' + error.name; }))";

// How the page moves on while its fetch is held.
enum class MoveOn {
  ToADownload,          // the page's own navigation, answered as a download: it never commits
  RuntimeToADownload,   // the runtime's load_url, answered as a download
  ToAnotherPage,        // the page's own navigation, which commits
  AfterTheHandlerLetGo, // the handler released its callback unanswered, then the page left for a
                        // download
  BrowserCloses,        // not the page: its browser closes
};

struct MoveOnRow {
  MoveOn how;
  bool page_stays; // the document that fetched is still shown
};

// What the relay saw of paused requests: for each, its URL and the answers the backend sent.
struct PausedRequests {
  std::map<std::string, std::string> url; // by request id
  std::map<std::string, int> answers;     // by request id
  std::string unanswered_or_twice() const { return answered_otherwise_than(1); }
  std::string answered_twice() const { return answered_otherwise_than(0, 1); }

  // The requests answered other than `low` to `high` times.
  std::string answered_otherwise_than(int low, int high = 1) const {
    std::string found;
    for (const auto& [id, where] : url) {
      auto count = answers.find(id);
      int n = count == answers.end() ? 0 : count->second;
      if (n < low || n > high) {
        found += id + " " + where + " answered " + std::to_string(n) + " times\n";
      }
    }
    return found;
  }
};

class ChromiumPausedTest : public ChromiumBackendTest,
                           public ::testing::WithParamInterface<MoveOnRow> {
protected:
  void SetUp() override {
    if (::access("/usr/bin/chromium", X_OK) != 0) {
      GTEST_SKIP() << "Chromium is not installed";
    }
    setenv("CEF_SIM_CHROMIUM", CEF_CHROMIUM_RELAY, 1);
    ChromiumBackendTest::SetUp();
    relay_log = cache / "relay.log";
    setenv("RELAY_LOG", relay_log.c_str(), 1);
    factory.pages["/index.html"] = {"text/html", "<title>index</title>", Road::OpenNow, ""};
    factory.pages["/away.html"] = {"text/html", "<title>away</title>", Road::OpenNow, ""};
    factory.pages["/slow"] = {"text/plain", "late", Road::Hold, ""};
    factory.pages["/file.bin"] = {"application/octet-stream", "bytes", Road::OpenNow, ""};
    register_site(factory);
  }
  void TearDown() override {
    ChromiumBackendTest::TearDown();
    unsetenv("CEF_SIM_CHROMIUM");
    unsetenv("RELAY_LOG");
  }

  // The requests Chromium paused before the backend closed it (at shutdown, Browser.close: what
  // Chromium pauses after ends with it), and their answers.
  PausedRequests paused() {
    std::ifstream in(relay_log);
    PausedRequests seen;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string side, first, second, third;
      words >> side >> first >> second >> third;
      if (side == ">" && second == "Browser.close") {
        break;
      }
      if (side == "<" && first == "Fetch.requestPaused") {
        seen.url[second] = third;
      } else if (side == ">" &&
                 (second == "Fetch.continueRequest" || second == "Fetch.fulfillRequest" ||
                  second == "Fetch.failRequest")) {
        ++seen.answers[third];
      }
    }
    return seen;
  }

  // The relay's log, for a failure's message.
  std::string relay_text() {
    std::ifstream in(relay_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Whether the request Chromium paused for `url` got an answer.
  bool answered(const std::string& url) {
    PausedRequests seen = paused();
    for (const auto& [id, where] : seen.url) {
      if (where == url && seen.answers.count(id) > 0) {
        return true;
      }
    }
    return false;
  }

  fs::path relay_log;
  TestFactory factory;
};

// A fetch the runtime's handler holds, on a page that moves on: the engine lets go of it and
// fails it in Chromium. Where the page stays, its fetch rejects; on every road each request
// Chromium paused got exactly one answer.
TEST_P(ChromiumPausedTest, AHeldFetchEndsWhenItsPageMovesOn) {
  const MoveOnRow row = GetParam();
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  ASSERT_TRUE(saw("on_load_end main 200")) << describe();
  events().take();
  run_script(browser, kHeldFetch);
  ASSERT_TRUE(cef_sim::pump_until([&] { return factory.last() && factory.last()->waiting; },
                                  kChromiumLimit))
      << describe();

  switch (row.how) {
  case MoveOn::AfterTheHandlerLetGo:
    release(factory.last()->waiting.exchange(nullptr)); // the request waits on
    [[fallthrough]];
  case MoveOn::ToADownload:
    run_script(browser, "location.href = '/file.bin'");
    break;
  case MoveOn::RuntimeToADownload: {
    cef_frame_t* frame = browser->get_main_frame(browser);
    EngineString url("http://wendra.localhost/file.bin");
    frame->load_url(frame, url.get());
    release(frame);
    break;
  }
  case MoveOn::ToAnotherPage:
    run_script(browser, "location.href = '/away.html'");
    EXPECT_TRUE(saw("on_title_change away")) << describe();
    break;
  case MoveOn::BrowserCloses:
    close_browser(std::exchange(browser, nullptr));
    break;
  }
  if (row.page_stays) {
    EXPECT_TRUE(saw("on_title_change rejected TypeError", kEndLimit))
        << "the page's fetch did not end within 30 s\n"
        << describe();
    // The fetch ends as the navigation starts, before the download is served.
    EXPECT_TRUE(cef_sim::pump_until(
        [] { return !starting_with(events().peek(), "io create http /file.bin").empty(); },
        kChromiumLimit))
        << "the download was not served\n"
        << describe();
  }
  EXPECT_TRUE(
      cef_sim::pump_until([&] { return answered("http://wendra.localhost/slow"); }, kEndLimit))
      << "the paused /slow got no answer within 30 s\n"
      << paused().unanswered_or_twice();
  EXPECT_EQ(events().count("on_title_change answered late"), 0u) << describe();

  if (browser != nullptr) {
    close_browser(browser);
  }
  // Every request Chromium paused while the pipe was open is answered; one it pauses in the
  // moment before the shutdown's Browser.close, unread by then, ends with Chromium.
  EXPECT_TRUE(
      cef_sim::pump_until([&] { return paused().unanswered_or_twice().empty(); }, kEndLimit))
      << paused().unanswered_or_twice() << relay_text();
  shutdown(); // before the factory goes
  EXPECT_TRUE(client.all_released());
  EXPECT_EQ(paused().answered_twice(), "") << relay_text();
}

std::string move_on_name(const ::testing::TestParamInfo<MoveOnRow>& info) {
  static const char* const names[] = {"ToADownload", "RuntimeToADownload", "ToAnotherPage",
                                      "AfterTheHandlerLetGo", "BrowserCloses"};
  return names[static_cast<int>(info.param.how)];
}

INSTANTIATE_TEST_SUITE_P(Roads, ChromiumPausedTest,
                         ::testing::Values(MoveOnRow{MoveOn::ToADownload, true},
                                           MoveOnRow{MoveOn::RuntimeToADownload, true},
                                           MoveOnRow{MoveOn::ToAnotherPage, false},
                                           MoveOnRow{MoveOn::AfterTheHandlerLetGo, true},
                                           MoveOnRow{MoveOn::BrowserCloses, false}),
                         move_on_name);

} // namespace
} // namespace cef_test
