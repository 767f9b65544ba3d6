// What renderer recovery decides before it touches the engine: the switch, which pages are app
// pages, and the limiter's window of 3 attempts in 60 whole seconds.
#include "runtime/cef_impl/recovery_admission.h"
#include "runtime/cef_impl/recovery_gate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RecoverySwitch, OnlyExactlyOneSwitchesItOn) {
  unsetenv(kRecoverySwitch);
  EXPECT_FALSE(renderer_recovery_switched_on()) << "absent";
  const std::pair<const char*, bool> cases[] = {{"1", true},   {"0", false},  {"true", false},
                                                {"01", false}, {" 1", false}, {"1 ", false},
                                                {"", false},   {"11", false}};
  for (const auto& [value, on] : cases) {
    setenv(kRecoverySwitch, value, 1);
    EXPECT_EQ(renderer_recovery_switched_on(), on) << '"' << value << '"';
  }
  unsetenv(kRecoverySwitch);
}

TEST(AppPage, SameOriginWithoutUserInformation) {
  const sigmo::Url app = sigmo::Url::parse("http://wendra.localhost/index.html").value();
  const std::pair<const char*, bool> cases[] = {
      {"http://wendra.localhost/other/page?q=1#top", true},
      {"http://wendra.localhost:80/", true}, // the default port is no port
      {"http://WENDRA.localhost/", true},
      {"http://wendra.localhost:8080/", false},
      {"https://wendra.localhost/index.html", false},
      {"http://ipc.localhost/index.html", false},
      {"http://user@wendra.localhost/index.html", false},
      {"http://:secret@wendra.localhost/index.html", false},
      {"about:blank", false},
      {"", false},
      {"/index.html", false},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(is_app_page(app, url), expected) << url;
  }
}

class Limiter : public ::testing::Test {
protected:
  RecoveryAdmission admit(Clock::duration at, CrashReport report = CrashReport::Terminated) {
    return admit_recovery_attempt(state_, start_ + at, report);
  }
  // Ends the pending attempt, as a ready render view does.
  void ready() { state_.pending.reset(); }

  static RecoveryAdmission queued(std::uint64_t seq, std::size_t attempt) {
    return {RecoveryAdmission::Queued{seq, attempt}};
  }

  RecoveryState state_;
  const Clock::time_point start_ = Clock::now();
};

TEST_F(Limiter, ThreeAttemptsInSixtyWholeSecondsThenTheOldestAgesOut) {
  EXPECT_EQ(admit(0s), queued(1, 1));
  EXPECT_EQ(state_.pending, 1u);
  ready();
  EXPECT_EQ(admit(10s), queued(2, 2));
  ready();
  EXPECT_EQ(admit(20s), queued(3, 3));
  ready();
  // 59.9 seconds after the first attempt count as 59: still inside the window.
  EXPECT_EQ(admit(59900ms), RecoveryAdmission{RecoveryAdmission::Suppressed{}});
  EXPECT_EQ(state_.attempts.size(), 3u) << "a suppressed signal is not recorded";
  EXPECT_EQ(state_.pending, std::nullopt);
  EXPECT_EQ(admit(60s), queued(4, 3)) << "the first attempt aged out";
  EXPECT_EQ(state_.attempts.front(), start_ + 10s);
}

TEST_F(Limiter, APendingAttemptIsNotCountedAgainAndClosedRefusesEverything) {
  EXPECT_EQ(admit(0s), queued(1, 1));
  EXPECT_EQ(admit(1s), RecoveryAdmission{RecoveryAdmission::AlreadyPending{}});
  EXPECT_EQ(admit(2s), RecoveryAdmission{RecoveryAdmission::AlreadyPending{}});
  EXPECT_EQ(state_.attempts.size(), 1u);
  EXPECT_EQ(state_.next_seq, 1u);
  state_.closed = true;
  ready();
  EXPECT_EQ(admit(3s), RecoveryAdmission{RecoveryAdmission::Closed{}});
  EXPECT_EQ(state_.attempts.size(), 1u);
}

// Each kind of report comes once per death: before the reload every report is the same crash's;
// after it, the other kind's first report still is, and a kind heard again is a new death.
TEST_F(Limiter, AfterItsReloadASecondReportOfOneKindEndsTheAttemptAndIsAdmitted) {
  const RecoveryAdmission pending{RecoveryAdmission::AlreadyPending{}};
  EXPECT_EQ(admit(0s, CrashReport::Terminated), queued(1, 1));
  EXPECT_EQ(admit(0s, CrashReport::Terminated), pending) << "no reload yet: nothing new has died";
  EXPECT_TRUE(note_reload_issued(state_, 1));
  EXPECT_EQ(admit(1s, CrashReport::CrashEvent), pending) << "the same crash's other report";
  EXPECT_EQ(admit(2s, CrashReport::Terminated), queued(2, 2)) << "the reloaded renderer died";
  EXPECT_EQ(admit(2s, CrashReport::CrashEvent), pending);
  EXPECT_TRUE(note_reload_issued(state_, 2));
  EXPECT_EQ(admit(3s, CrashReport::CrashEvent), queued(3, 3)) << "either kind may come first";
  EXPECT_TRUE(note_reload_issued(state_, 3));
  EXPECT_EQ(admit(4s, CrashReport::CrashEvent), RecoveryAdmission{RecoveryAdmission::Suppressed{}})
      << "the limit still holds";
  EXPECT_EQ(state_.pending, std::nullopt) << "the attempt that could not succeed ended";

  EXPECT_FALSE(note_reload_issued(state_, 3)) << "no longer pending";
  state_.pending = 3;
  state_.closed = true;
  EXPECT_FALSE(note_reload_issued(state_, 3)) << "closed";
}

TEST_F(Limiter, AnAttemptTimeInTheFutureHasAgeZero) {
  state_.attempts = {start_ + 100s, start_ + 100s, start_ + 100s};
  EXPECT_EQ(admit(0s), RecoveryAdmission{RecoveryAdmission::Suppressed{}});
}

TEST(RecoveryClock, ATestClockReplacesTheSteadyClockUntilCleared) {
  const Clock::time_point fixed = Clock::time_point(1000h);
  set_recovery_clock([fixed] { return fixed; });
  EXPECT_EQ(recovery_now(), fixed);
  set_recovery_clock({});
  EXPECT_NE(recovery_now(), fixed);
}

} // namespace
} // namespace runtime
