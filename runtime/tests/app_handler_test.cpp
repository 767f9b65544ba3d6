// The application and browser-process handlers: switches on the command line, second starts.
#include "runtime/cef_impl/app_handler.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"

#include "runtime/cef_impl/handler_object.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace runtime {
namespace {

using wendra::RunLoopEvent;

class Handlers : public ::testing::Test {
protected:
  // reset clears the simulated engine's state; the callback then collects the href of each URL the
  // runtime reports as opened into urls_.
  void SetUp() override {
    cef_sim::reset();
    state_.app_event_callback.with_write([this](AppEventCallback& callback) {
      callback = [this](RunLoopEvent event) {
        if (auto* opened = std::get_if<RunLoopEvent::UrlsOpened>(&event.kind)) {
          for (const auto& url : opened->urls) {
            urls_.push_back(url.href());
          }
        }
      };
    });
  }
  void TearDown() override {
    state_.app_event_callback.with_write([](AppEventCallback& callback) { callback = {}; });
    // Requires that every engine reference the test took has been released and that no handler
    // blocks are still alive.
    EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
    EXPECT_EQ(runtime::live_handler_blocks.load(), 0);
  }

  EngineRef<cef_command_line_t> command_line(const std::string& text) {
    // adopt keeps the reference cef_command_line_create returned, so dropping the returned ref
    // balances the ledger.
    auto line = EngineRef<cef_command_line_t>::adopt(cef_command_line_create());
    const EngineString engine_text(text);
    line.get()->init_from_string(line.get(), engine_text.get());
    return line;
  }

  SharedRuntimeState state_;
  std::vector<std::string> urls_;
};

TEST_F(Handlers, SwitchEntriesBecomeSwitchesOrArguments) {
  auto line = command_line("app");
  // From the expectations: leading dashes are stripped; "---" and the empty name are dropped; a
  // dashless entry becomes a plain argument; an empty value stays a value, unlike no value.
  apply_command_line_switches({{"--two-dashes", {}},
                               {"-one", "value"},
                               {"plain", {}},
                               {"---", {}},
                               {"", "x"},
                               {"--with", ""}},
                              line.get());
  auto seen = cef_sim::snapshot(line.get());
  ASSERT_TRUE(seen);
  using Switch = std::pair<std::string, std::optional<std::string>>;
  EXPECT_THAT(seen->switches, testing::ElementsAre(Switch{"two-dashes", {}}, Switch{"one", "value"},
                                                   Switch{"with", ""}));
  EXPECT_THAT(seen->arguments, testing::ElementsAre("plain"));
  apply_command_line_switches({{"--x", {}}}, nullptr); // no command line: nothing
}

TEST_F(Handlers, SecondStartNamingOneDeepLinkOpensIt) {
  struct Case {
    std::vector<std::string> schemes;
    std::string arguments;
    std::vector<std::string> opened;
  };
  // From these cases: the URL's scheme is compared lower-cased with the configured scheme as
  // given, so "Sigmo" matches nothing; exactly one URL argument must appear; switches are skipped;
  // any listed scheme may match.
  const Case cases[] = {
      {{"sigmo"}, "app sigmo://open/a", {"sigmo://open/a"}},
      {{"sigmo"}, "app SIGMO://open/b", {"sigmo://open/b"}},
      {{"Sigmo"}, "app sigmo://open/c", {}},
      {{"sigmo"}, "app sigmo://one sigmo://two", {}},
      {{"sigmo"}, "app", {}},
      {{"sigmo"}, "app not-a-url", {}},
      {{"other", "sigmo"}, "app --switch=1 sigmo:x", {"sigmo:x"}},
  };
  for (const Case& c : cases) {
    urls_.clear();
    BrowserProcessHandlerPayload payload{state_, c.schemes, nullptr};
    auto line = command_line(c.arguments);
    // Every case with a command line returns 1, even when nothing is opened.
    EXPECT_EQ(handle_second_instance(payload, line.get()), 1) << c.arguments;
    EXPECT_EQ(urls_, c.opened) << c.arguments;
  }
  BrowserProcessHandlerPayload payload{state_, {"sigmo"}, nullptr};
  // Only a null command line gives 0.
  EXPECT_EQ(handle_second_instance(payload, nullptr), 0);
}

TEST_F(Handlers, EachRequestForTheBrowserProcessHandlerBuildsANewOne) {
  auto app =
      EngineRef<cef_app_t>::adopt(make_app_handler(AppHandlerPayload{state_, {}, {}, {}, {}}));
  // Both results are adopted, so the ledger check in TearDown covers them too.
  auto first = EngineRef<cef_browser_process_handler_t>::adopt(
      app.get()->get_browser_process_handler(app.get()));
  auto second = EngineRef<cef_browser_process_handler_t>::adopt(
      app.get()->get_browser_process_handler(app.get()));
  EXPECT_NE(first.get(), second.get());
  // Each came with its own one reference: releasing the first leaves the second alone.
  first.reset();
  EXPECT_EQ(second.get()->base.has_one_ref(&second.get()->base), 1);
}

// Outside the fixture, the whole setup runs inside the child: an exception from the app event
// callback during on_context_initialized must end the process with SIGABRT instead of propagating.
TEST(HandlersDeath, ExceptionFromTheFrameworkAbortsAtTheHandlerEntry) {
  // The threadsafe style re-executes the test binary for the child instead of forking the running
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cef_sim::reset();
        SharedRuntimeState state;
        state.app_event_callback.with_write([](AppEventCallback& callback) {
          callback = [](RunLoopEvent) { throw std::runtime_error("framework failure"); };
        });
        auto app =
            EngineRef<cef_app_t>::adopt(make_app_handler(AppHandlerPayload{state, {}, {}, {}, {}}));
        auto handler = EngineRef<cef_browser_process_handler_t>::adopt(
            app.get()->get_browser_process_handler(app.get()));
        handler.get()->on_context_initialized(handler.get());
      },
      testing::KilledBySignal(SIGABRT), "");
}

} // namespace
} // namespace runtime
