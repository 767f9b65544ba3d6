// The engine calling conventions: references, strings, empty slots and the handler block.
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"

#include "cef_sim/control.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace runtime {
namespace {

// Each test starts from a reset simulated engine and must end with the engine's ledger at zero and
// no runtime handler block alive, so a leaked or doubled reference fails the test that caused it.
class EngineHelpers : public ::testing::Test {
protected:
  void SetUp() override { cef_sim::reset(); }
  void TearDown() override {
    EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
    EXPECT_EQ(runtime::live_handler_blocks.load(), 0);
  }
};

// The mark is taken after adopting, so only the inner scope counts: the copy adds a reference (two
// counted while both exist), the move carries it over without adding one, and leaving the scope
// releases it once, so the change since the mark is zero.
TEST_F(EngineHelpers, EngineRefCountsEveryCopyAndReleasesOnce) {
  auto held = EngineRef<cef_command_line_t>::adopt(cef_command_line_create());
  const auto before = cef_sim::mark();
  {
    EngineRef<cef_command_line_t> copy = held;
    EngineRef<cef_command_line_t> moved = std::move(copy);
    EXPECT_EQ(cef_sim::ledger().external_references.at("cef_command_line_t"), 2);
  }
  EXPECT_TRUE(cef_sim::since(before).zero()) << cef_sim::since(before).describe();
}

TEST_F(EngineHelpers, EmptyMethodSlotIsAbsent) {
  auto line = EngineRef<cef_command_line_t>::adopt(cef_command_line_create());
  // With the has_switch slot cleared, call_method must answer 0 without calling into the slot,
  // which the empty call record below confirms.
  ASSERT_TRUE(cef_sim::clear_slot(line.get(), offsetof(cef_command_line_t, has_switch)));
  const EngineString name("type");
  cef_sim::clear_calls();
  EXPECT_EQ(call_method(line.get(), &cef_command_line_t::has_switch, name.get()), 0);
  EXPECT_TRUE(cef_sim::calls("cef_command_line_t::has_switch").empty());
}

TEST_F(EngineHelpers, StringsAreBuiltReadAndFreed) {
  {
    const EngineString built("grüße");
    EXPECT_EQ(read_engine_string(built.get()), "grüße");
  }
  EXPECT_EQ(take_userfree_string(cef_sim::make_userfree(u"día")), "día");
  testing::internal::CaptureStderr();
  // A null userfree string reads as empty and leaves exactly one diagnostic line on stderr.
  EXPECT_EQ(take_userfree_string(nullptr), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid UTF-16 string\n");
  cef_string_list_t list = cef_sim::make_string_list({u"a", u"b c"});
  EXPECT_EQ(read_string_list(list), (std::vector<std::string>{"a", "b c"}));
  cef_string_list_free(list);
}

// The payload holds a second owner of `watch`, so use_count shows whether the block still keeps
// it: 2 while alive, 1 once destroyed. The count goes from one reference to two, the first release
// answers 0 and keeps the payload, the second answers 1 and destroys it.
TEST_F(EngineHelpers, HandlerBlockCountsAndDestroysItsPayloadOnce) {
  auto watch = std::make_shared<int>(0);
  struct Payload {
    std::shared_ptr<int> watched;
  };
  cef_task_t* task = make_handler(cef_task_t{{}, [](cef_task_t*) {}}, Payload{watch});
  cef_base_ref_counted_t* base = engine_base(task);
  EXPECT_EQ(base->size, sizeof(cef_task_t));
  EXPECT_EQ(base->has_one_ref(base), 1);
  base->add_ref(base);
  EXPECT_EQ(base->has_one_ref(base), 0);
  EXPECT_EQ(base->has_at_least_one_ref(base), 1);
  EXPECT_EQ(watch.use_count(), 2);
  EXPECT_EQ(base->release(base), 0);
  EXPECT_EQ(watch.use_count(), 2);
  EXPECT_EQ(base->release(base), 1);
  EXPECT_EQ(watch.use_count(), 1);
}

} // namespace
} // namespace runtime
