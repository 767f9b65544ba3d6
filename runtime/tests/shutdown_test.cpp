// The shutdown with windows and popups still open, and creations asked for once the exit has
// begun or the loop has ended, under both of the engine's close modes. Nothing may reach the
// engine's own shutdown open: the ledger records such a browser as a finding.
#include "window_creation_fixture.h"

#include <optional>
#include <thread>
#include <vector>

namespace runtime {
namespace {

using namespace window_creation_testing;

const wendra::RuntimeError kRefused = wendra::RuntimeError::failed_to_send_message();

bool popups_made(std::size_t count) {
  const std::vector<cef_sim::PopupOutcome> popups = cef_sim::outcomes().popups;
  return popups.size() == count && std::all_of(popups.begin(), popups.end(),
                                               [](const auto& p) { return p.popup_browser != 0; });
}

EngineRef<cef_browser_t> browser_of(const SharedRuntimeState& state, std::uint32_t window_id) {
  std::vector<WebviewEntry> webviews = webviews_of(state, window_id);
  return webviews.empty() ? EngineRef<cef_browser_t>{} : webviews.front().browser();
}

// Whatever the engine's shutdown still finds open it destroys and records as a finding.
void expect_everything_closed() {
  EXPECT_TRUE(cef_sim::ledger().clean()) << cef_sim::ledger().describe();
}

class Shutdown : public WindowCreation, public testing::WithParamInterface<CloseMode> {
protected:
  void SetUp() override {
    WindowCreation::SetUp();
    use_close_mode(GetParam());
  }
};

TEST_P(Shutdown, ClosesThePopupsPagesOpenedAsWellAsTheWindows) {
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow main = runtime_create_window(handle, main_window()).value();
    wendra::NewWindowSpec native_spec = main_window();
    native_spec.label = "native";
    native_spec.attributes.browser_window = true;
    const CreatedWindow native = runtime_create_window(handle, std::move(native_spec)).value();
    // With no popup decider each page's popup opens as the engine proposes: a browser view's
    // in a window of the engine's own, a native browser's as a native top-level browser.
    cef_sim::PopupSpec popup;
    popup.target_url = "about:blank";
    cef_sim::popup(browser_of(handle.state, main.window_id).get(), popup);
    cef_sim::popup(browser_of(handle.state, native.window_id).get(), popup);
    ASSERT_TRUE(cef_sim::pump_until([] { return popups_made(2); }));
    post_exit(handle);
  }});
  EXPECT_EQ(std::count(log.begin(), log.end(), "ExitAsked"), 1) << testing::PrintToString(log);
  expect_everything_closed();
}

// Each popup that closes during the run leaves its window to the engine, which closes it after
// the browser. The record of such windows keeps only those that may still be open: it does not
// grow with every popup the pages opened.
TEST_P(Shutdown, TheRecordOfClosingPopupWindowsDoesNotGrow) {
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow main = runtime_create_window(handle, main_window()).value();
    EngineRef<cef_browser_t> opener = browser_of(handle.state, main.window_id);
    cef_sim::PopupSpec popup;
    popup.target_url = "about:blank";
    for (std::size_t made = 1; made <= 4; ++made) {
      cef_sim::popup(opener.get(), popup);
      ASSERT_TRUE(cef_sim::pump_until([&] { return popups_made(made); }));
      // The popup's page ends with its host window; the engine then closes the window it
      // showed the popup in, on its own.
      const int popup_id = cef_sim::outcomes().popups.back().popup_browser;
      for (const cef_sim::BrowserInfo& browser : cef_sim::browsers()) {
        if (browser.id == popup_id) {
          DestroyWindow(browser.host);
        }
      }
      ASSERT_TRUE(cef_sim::pump_until([] {
        const std::vector<cef_sim::WindowInfo> windows = cef_sim::windows();
        return std::count_if(windows.begin(), windows.end(),
                             [](const auto& w) { return !w.closed; }) == 1;
      }));
      EXPECT_LE(handle.state.open_browsers.closing_popup_windows(), 1u) << made << " popups";
    }
    post_exit(handle);
  }});
  expect_everything_closed();
}

// The application agreed to end: a window asked for from then on gets the answer a creation gets
// after the loop, and none is made.
TEST_P(Shutdown, RefusesWindowsAskedForOnceTheExitBegan) {
  std::optional<bool> queued_posted;
  std::vector<std::optional<wendra::RuntimeError>> reopened;
  bool exit_requested = false;
  run({[&](const UiDispatchHandle& handle) {
         (void)runtime_create_window(handle, main_window());
         // From another thread: the creation waits in the engine's queue, behind this step,
         // while the exit below ends the loop.
         std::thread([&queued_posted, handle] {
           wendra::NewWindowSpec queued = main_window();
           queued.label = "queued";
           queued_posted = post_create_window(handle, std::move(queued)).ok();
         }).join();
         exit_requested = true;
         post_exit(handle);
       },
       [&](wendra::RunLoopEvent& event, const UiDispatchHandle& handle) {
         // The shutdown closes "main"; the application answers its end with a new window.
         if (exit_requested && testing_support::describe(event) == "main Destroyed") {
           wendra::NewWindowSpec again = main_window();
           again.label = "reopened";
           auto posted = post_create_window(handle, again);
           auto direct = runtime_create_window(handle, std::move(again));
           for (const auto* created : {&posted, &direct}) {
             reopened.push_back(created->ok()
                                    ? std::nullopt
                                    : std::optional<wendra::RuntimeError>(created->error()));
           }
         }
       }});
  EXPECT_EQ(queued_posted, std::optional<bool>(true)) << "posted before the loop ended";
  EXPECT_THAT(reopened, ElementsAre(kRefused, kRefused)) << "posted and direct alike";
  EXPECT_EQ(cef_sim::windows().size(), 1u) << "only main was made";
  expect_everything_closed();
}

INSTANTIATE_TEST_SUITE_P(CloseModes, Shutdown,
                         testing::Values(CloseMode::Posted, CloseMode::Reentrant));

// With a handle kept after the run, a direct creation is refused as a posted one is, and nothing
// reaches the engine, which has shut down.
TEST_F(WindowCreation, AWindowCreatedDirectlyAfterTheLoopEndedIsRefused) {
  CefRuntime runtime = init_cef_runtime(start_args());
  const UiDispatchHandle kept = runtime.handle;
  run_loop_script(std::move(runtime), {[](const UiDispatchHandle& handle) { post_exit(handle); }},
                  log);
  const std::size_t calls_before = cef_sim::calls().size();
  auto created = runtime_create_window(kept, main_window());
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), kRefused);
  EXPECT_EQ(cef_sim::calls().size(), calls_before) << "nothing reached the engine";
}

} // namespace
} // namespace runtime
