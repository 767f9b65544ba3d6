// What the dispatchers' operations answer for windows and web views that exist, and a
// reparenting that succeeds. Every test ends with an empty ledger (the fixture's tear-down).
#include "dispatch_fixture.h"
#include "window_fixture.h"
#include "window_loop.h"

#include "runtime/cef_impl/window_creation.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/webview_dispatcher.h"
#include "runtime/lib/window_dispatcher.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace runtime {
namespace {

using testing_support::DispatchTest;
using testing_support::LoopScript;
using testing_support::on_ui_thread;
using testing_support::pending_window;
using testing_support::run_loop_script;
using testing_support::wait_until;
using testing_support::Watchdog;
using wendra::WindowNotice;

wendra::NewWindowSpec titled(std::string label, std::string title) {
  wendra::NewWindowSpec spec = pending_window(std::move(label));
  spec.attributes.title = std::move(title);
  spec.attributes.inner_size = wendra::LogicalSize{400, 300};
  return spec;
}

// The same answers from a worker and inline on the UI thread.
void expect_window_answers(const WindowDispatcher& window) {
  EXPECT_EQ(ask_title(window).value(), "Orbel Sigmo");
  EXPECT_TRUE(ask_is_enabled(window).value());
  EXPECT_TRUE(ask_is_decorated(window).value()) << "true when never set";
  EXPECT_TRUE(ask_is_closable(window).value());
  EXPECT_EQ(ask_theme(window).value(), wendra::WindowTheme::Light);
  EXPECT_EQ(ask_inner_position(window).value(), ask_outer_position(window).value());
  EXPECT_TRUE(ask_scale_factor(window).ok());
  EXPECT_TRUE(ask_primary_monitor(window).ok());
  EXPECT_TRUE(ask_available_monitors(window).ok());
  EXPECT_TRUE(std::holds_alternative<wendra::NativeWindowHandle>(ask_native_handle(window)));
}

class DispatchAnswers : public DispatchTest {};

TEST_F(DispatchAnswers, AWindowThatExistsIsAnsweredFromAWorkerAndInline) {
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, titled("main", "Orbel Sigmo")).value();
    expect_window_answers(main.dispatcher);
    EXPECT_TRUE(ask_webview_size(main.webview->dispatcher).ok());
    EXPECT_TRUE(ask_webview_position(main.webview->dispatcher).ok());
    on_ui_thread<bool>(handle, [&] {
      expect_window_answers(main.dispatcher);
      EXPECT_TRUE(ask_webview_size(main.webview->dispatcher).ok());
      return true;
    });
  });
}

TEST_F(DispatchAnswers, AMissingWindowStillAnswersWhatNeedsNoWindow) {
  run_on_worker([&](const UiDispatchHandle& handle) {
    const WindowDispatcher gone{handle, 9};
    EXPECT_TRUE(ask_is_enabled(gone).value());
    EXPECT_TRUE(ask_primary_monitor(gone).ok());
    EXPECT_TRUE(ask_monitor_from_point(gone, 10, 10).ok());
    EXPECT_TRUE(ask_available_monitors(gone).ok());
  });
}

TEST_F(DispatchAnswers, AfterAReparentingTheWebviewIsAddressedInItsNewWindow) {
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, titled("main", "Orbel Sigmo")).value();
    CreatedWindow other = post_create_window(handle, pending_window("other", false)).value();
    const WebviewDispatcher copy = main.webview->dispatcher;
    ASSERT_TRUE(ask_webview_reparent(main.webview->dispatcher, other.window_id).ok());
    EXPECT_EQ(copy.window_id.window_id(), other.window_id) << "copies share the cell";
    EXPECT_TRUE(ask_webview_size(copy).ok());
    EXPECT_TRUE(on_ui_thread<bool>(handle, [&] {
      return testing_support::webview(handle.state, other.window_id, copy.webview_id).webview_id ==
             copy.webview_id;
    }));
  });
}

// An operation run inline on the UI thread reaches a listener that uses the same web view: the
// web view's close ends its window, whose listener asks the web view's size.
TEST_F(DispatchAnswers, AListenerReachedFromAnInlineOperationUsesTheSameWebview) {
  Watchdog watchdog("a listener inside an operation of the same web view");
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, pending_window("main")).value();
    (void)post_create_window(handle, pending_window("other", false)).value();
    const WebviewDispatcher& view = main.webview->dispatcher;
    std::atomic<bool> asked{false};
    (void)send_window_listener(main.dispatcher, [&](const WindowNotice& notice) {
      if (std::holds_alternative<WindowNotice::Destroyed>(notice.kind)) {
        EXPECT_FALSE(ask_webview_size(view).ok());
        asked.store(true);
      }
    });
    EXPECT_TRUE(on_ui_thread<bool>(handle, [&] { return send_webview_close(view).ok(); }));
    EXPECT_TRUE(wait_until([&] { return asked.load(); }));
  });
}

} // namespace
} // namespace runtime
