// The recovery records as creation makes them.
#include "runtime/cef_impl/recovery_state.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace runtime {
namespace {

TEST(RecoveryState, StartsUnboundOpenAndIdle) {
  SharedRecoveryState state = make_recovery_state();
  state.with_lock([](RecoveryState& s) {
    EXPECT_EQ(s.pending, std::nullopt);
    EXPECT_TRUE(s.attempts.empty());
    EXPECT_EQ(s.browser_id, std::nullopt);
    EXPECT_EQ(s.next_seq, 0u);
    EXPECT_FALSE(s.closed);
    EXPECT_FALSE(s.subscription_scheduled);
  });
  SharedRecoveryState share = state;
  EXPECT_TRUE(share.same_cell(state)) << "copies share one record";
}

TEST(RecoveryState, RegistrationCellStartsEmptyAndItsLastShareReleasesTheRegistration) {
  cef_sim::reset();
  auto* registration =
      static_cast<cef_registration_t*>(cef_sim::make_base_object("cef_registration_t"));
  ASSERT_NE(registration, nullptr);
  {
    CrashRegistrationCell cell = make_crash_registration_cell();
    EXPECT_FALSE(cell.with_read([](const auto& held) { return held.has_value(); }));
    cell.with_write([&](auto& held) { held = EngineRef<cef_registration_t>::adopt(registration); });
    CrashRegistrationCell share = cell;
  }
  EXPECT_THAT(cef_sim::object_calls(registration).value_or(std::vector<std::string>{}),
              testing::ElementsAre("release"));
  EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
}

} // namespace
} // namespace runtime
