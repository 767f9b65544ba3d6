// The initial navigation watchdog on stand-alone browsers, with short timings: which browsers
// get loads and how many, that every watchdog ends by itself, and that the shutdown wakes and
// joins them so none calls the engine afterwards.
#include "handler_fixture.h"

#include "runtime/cef_impl/initial_navigation_watchdog.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testing::Each;
using testing::IsEmpty;
using testing_support::adopt;
using testing_support::calls_on;
using testing_support::HandlerTest;

using Watchdog = HandlerTest;

// Collects, in call order, the calls recorded on the frame that begin with "load_url" (rfind from
// position 0 is a prefix test), so the tests can count and compare only the loads a watchdog
// issued.
std::vector<std::string> loads(const void* frame) {
  std::vector<std::string> found;
  for (const std::string& call : calls_on(frame)) {
    if (call.rfind("load_url", 0) == 0) {
      found.push_back(call);
    }
  }
  return found;
}

// Waits until no watchdog runs; false after `limit`.
bool ended(const NavigationWatchdogs& watchdogs, std::chrono::milliseconds limit = 5000ms) {
  // The deadline is fixed once before polling, and the loop sleeps 5 ms between checks, so the
  // wait is bounded by `limit` plus one sleep however the watchdogs behave.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (watchdogs.running() != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// With "about:blank" as the start page no watchdog is started, and the browser sees just one
// add_ref with its matching release, so no reference stays behind.
TEST_F(Watchdog, ABlankStartPageStartsNothing) {
  NavigationWatchdogs watchdogs(WatchdogTiming{1ms, 1ms, 50ms});
  auto b = browser();
  auto frame = adopt(cef_sim::make_frame(b.get()));
  start_initial_navigation_watchdog(watchdogs, b, "about:blank");
  EXPECT_EQ(watchdogs.running(), 0u);
  EXPECT_THAT(calls_on(b.get()), testing::ElementsAre("add_ref", "release"));
}

// The browser already shows its start page, so the first pass ends the watchdog without a load;
// the 2000 ms limit against the 5000 ms budget proves it ended early rather than by running out.
TEST_F(Watchdog, ABrowserOnItsOwnPageIsLeftAlone) {
  NavigationWatchdogs watchdogs(WatchdogTiming{10ms, 10ms, 5000ms});
  auto b = browser({.url = "http://wendra.localhost/index.html"});
  auto frame = adopt(cef_sim::make_frame(b.get()));
  start_initial_navigation_watchdog(watchdogs, b, "http://wendra.localhost/index.html");
  ASSERT_TRUE(ended(watchdogs, 2000ms)) << "ends at the first pass, long before its budget";
  EXPECT_THAT(loads(frame.get()), IsEmpty());
}

// Timings are the first wait, the gap between passes and the budget: 200 ms / 20 ms gives 10
// passes, and the upper bound of 11 allows one more, at most one load each.
TEST_F(Watchdog, ABlankFrameGetsTheStartPageInEveryPassUntilTheBudgetEnds) {
  NavigationWatchdogs watchdogs(WatchdogTiming{300ms, 20ms, 200ms});
  auto blank = browser();
  auto blank_frame = adopt(cef_sim::make_frame(blank.get()));
  // A browser whose URL is empty is treated like a blank one and gets the same loads.
  auto empty = browser({.url = ""});
  auto empty_frame = adopt(cef_sim::make_frame(empty.get()));
  start_initial_navigation_watchdog(watchdogs, blank, "http://wendra.localhost/index.html");
  start_initial_navigation_watchdog(watchdogs, empty, "http://wendra.localhost/index.html");
  // Checked right after starting, while the 300 ms first wait is still running.
  EXPECT_THAT(loads(blank_frame.get()), IsEmpty()) << "nothing before the first wait ends";
  ASSERT_TRUE(ended(watchdogs));
  for (const auto& frame : {blank_frame.get(), empty_frame.get()}) {
    const std::vector<std::string> issued = loads(frame);
    EXPECT_GE(issued.size(), 2u);
    EXPECT_LE(issued.size(), 11u) << "at most one load per pass";
    EXPECT_THAT(issued, Each(std::string("load_url http://wendra.localhost/index.html")));
  }
}

TEST_F(Watchdog, ABrowserWithoutMainFrameGetsNoLoadAndTheWatchdogStillEnds) {
  NavigationWatchdogs watchdogs(WatchdogTiming{1ms, 10ms, 100ms});
  auto b = browser();
  auto frame = adopt(cef_sim::make_frame(b.get()));
  // With the get_main_frame slot cleared the watchdog cannot reach a frame, so it issues no load
  // yet must still end within its 100 ms budget.
  ASSERT_TRUE(cef_sim::clear_slot(b.get(), offsetof(cef_browser_t, get_main_frame)));
  start_initial_navigation_watchdog(watchdogs, b, "http://wendra.localhost/index.html");
  ASSERT_TRUE(ended(watchdogs));
  EXPECT_THAT(loads(frame.get()), IsEmpty());
}

TEST_F(Watchdog, ShutdownWakesWaitingWatchdogsAndLaterStartsStartNothing) {
  // A 60-second first wait keeps both watchdogs waiting, so only shut_down can end them in time.
  NavigationWatchdogs watchdogs(WatchdogTiming{60000ms, 100ms, 5000ms});
  auto b = browser();
  auto frame = adopt(cef_sim::make_frame(b.get()));
  start_initial_navigation_watchdog(watchdogs, b, "http://wendra.localhost/index.html");
  start_initial_navigation_watchdog(watchdogs, b, "http://wendra.localhost/index.html");
  EXPECT_EQ(watchdogs.running(), 2u);
  watchdogs.shut_down(); // a 60-second wait would time the test out
  // Right after shut_down the count is already zero: the call wakes and joins the waiting
  // watchdogs before returning.
  EXPECT_EQ(watchdogs.running(), 0u);
  // After shut_down a new start is refused, so nothing runs that could call the engine later.
  start_initial_navigation_watchdog(watchdogs, b, "http://wendra.localhost/index.html");
  EXPECT_EQ(watchdogs.running(), 0u);
  EXPECT_THAT(loads(frame.get()), IsEmpty());
  // Equal add_ref and release counts mean every reference the watchdogs took on the browser was
  // given back.
  const std::vector<std::string> calls = calls_on(b.get());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "add_ref"),
            std::count(calls.begin(), calls.end(), "release"));
}

} // namespace
} // namespace runtime
