// The application builder's defaults and slots.
#include "wendra/app.h"

#include <gtest/gtest.h>

#include <memory>

namespace wendra {
namespace {

// Makes a call with empty object arguments. Resolving the reply discards the answer; dropping it
// sets `dropped`, which is captured by reference and must outlive the reply.
InvokeCall call_named(std::string name, bool& dropped) {
  return {std::move(name), nlohmann::json::object(),
          InvokeReply([](InvokeAnswer) {}, [&dropped] { dropped = true; })};
}

// The default command handler returns false and leaves the reply unanswered. The default setup
// hook succeeds even with a null app.
TEST(Builder, DefaultsHandleNothingAndSucceed) {
  Builder builder = Builder::with_default_settings();
  bool dropped = false;
  {
    InvokeCall call = call_named("gui_session", dropped);
    EXPECT_FALSE(builder.command_handler()(call));
    EXPECT_TRUE(call.reply.is_pending()); // left for the framework to answer
  }
  App app{nullptr};
  EXPECT_TRUE(builder.hook()(app).ok());
}

// A use count of 2 means the builder holds a copy of the lambda's `first`. After the slot is
// replaced the count falls back to 1, so the old callable was released, not kept.
TEST(Builder, SlotsReplaceAndReleaseTheOldCallables) {
  auto first = std::make_shared<int>(1);
  Builder builder = Builder::with_default_settings();
  builder.page_command_handler([first](InvokeCall&) { return true; });
  EXPECT_EQ(first.use_count(), 2);
  builder.page_command_handler([](InvokeCall& call) {
    std::move(call.reply).resolve(call.name);
    return true;
  });
  EXPECT_EQ(first.use_count(), 1);

  int hooks = 0;
  builder.setup_hook([&](App&) -> sigmo::Result<Unit, std::string> {
    ++hooks;
    return sigmo::Err{std::string("no")};
  });
  App app{nullptr};
  // The hook's error string reaches the caller unchanged, and the hook ran exactly once.
  EXPECT_EQ(builder.hook()(app).error(), "no");
  EXPECT_EQ(hooks, 1);

  // Taking the handler moves it out of the builder. The replacement handler resolves the reply, so
  // it is no longer pending.
  PageCommandHandler handler = std::move(builder).take_command_handler();
  bool dropped = false;
  InvokeCall call = call_named("x", dropped);
  EXPECT_TRUE(handler(call));
  EXPECT_FALSE(call.reply.is_pending());
}

} // namespace
} // namespace wendra
