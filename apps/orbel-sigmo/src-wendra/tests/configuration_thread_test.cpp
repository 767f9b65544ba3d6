// The configuration thread: what it built comes back to the main thread, and whatever way it
// fails (a fatal error or any exception) ends the process with both reports and exit code 101.
#include "configuration_thread.h"

#include "lib/fatal.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orbel_sigmo {
namespace {

wendra::Context named_context() {
  wendra::Context context;
  context.app.identifier = "org.example.configured";
  return context;
}

TEST(ConfigurationThread, AnswersWhatItBuilt) {
  EXPECT_EQ(build_on_configuration_thread(&named_context).app.identifier, "org.example.configured");
}

wendra::Context fails_fatally() {
  sigmo::fatal("the icon is damaged");
}

wendra::Context throws_standard_exception() {
  throw std::runtime_error("the assets are damaged");
}

wendra::Context throws_anything_else() {
  throw 7;
}

TEST(ConfigurationThreadDeathTest, AnyFailureEndsTheProcessWithBothReportsAnd101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const panicked = "the generated Wendra `Context` panicked during creation\n";
  EXPECT_EXIT(build_on_configuration_thread(&fails_fatally), ::testing::ExitedWithCode(101),
              std::string("thread 'generated wendra context creation' failed at .*: the icon is "
                          "damaged\n") +
                  panicked);
  EXPECT_EXIT(build_on_configuration_thread(&throws_standard_exception),
              ::testing::ExitedWithCode(101),
              std::string("thread 'generated wendra context creation' failed at .*: the assets "
                          "are damaged\n") +
                  panicked);
  EXPECT_EXIT(build_on_configuration_thread(&throws_anything_else), ::testing::ExitedWithCode(101),
              std::string("thread 'generated wendra context creation' failed at .*\n") + panicked);
}

} // namespace
} // namespace orbel_sigmo
