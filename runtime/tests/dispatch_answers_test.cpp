// What the dispatchers' operations answer for windows and web views that exist, and a
// reparenting that succeeds. Every test ends with an empty ledger (the fixture's tear-down).
#include "dispatch_fixture.h"
#include "monitor_record_print.h"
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
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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

// Builds a window that carries a web view, with a title and a 400x300 inner size.
// expect_window_answers later checks that the title is read back exactly as set here.
wendra::NewWindowSpec titled(std::string label, std::string title) {
  wendra::NewWindowSpec spec = pending_window(std::move(label));
  spec.attributes.title = std::move(title);
  spec.attributes.inner_size = wendra::LogicalSize{400, 300};
  return spec;
}

// The same answers from a worker and inline on the UI thread.
void expect_window_answers(const WindowDispatcher& window) {
  // The title comes back as titled() set it in the spec this window was created from.
  EXPECT_EQ(ask_title(window).value(), "Orbel Sigmo");
  EXPECT_TRUE(ask_is_enabled(window).value());
  EXPECT_TRUE(ask_is_decorated(window).value()) << "true when never set";
  EXPECT_TRUE(ask_is_closable(window).value());
  EXPECT_EQ(ask_theme(window).value(), wendra::WindowTheme::Light);
  // The test expects inner and outer position to be equal for these windows.
  EXPECT_EQ(ask_inner_position(window).value(), ask_outer_position(window).value());
  // Scale factor and monitors are checked only for success, because their values depend on the
  // displays the simulator is given.
  EXPECT_TRUE(ask_scale_factor(window).ok());
  EXPECT_TRUE(ask_primary_monitor(window).ok());
  EXPECT_TRUE(ask_available_monitors(window).ok());
  // An existing window answers with a NativeWindowHandle. A window that is not there answers
  // HandleUnavailable instead.
  EXPECT_TRUE(std::holds_alternative<wendra::NativeWindowHandle>(ask_native_handle(window)));
}

class DispatchAnswers : public DispatchTest {};

// The same window is asked twice: once from the worker, where each ask waits for the UI thread's
// reply, and once inside on_ui_thread, where the asks run inline on the UI thread itself.
TEST_F(DispatchAnswers, AWindowThatExistsIsAnsweredFromAWorkerAndInline) {
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, titled("main", "Orbel Sigmo")).value();
    expect_window_answers(main.dispatcher);
    EXPECT_TRUE(ask_webview_size(main.webview->dispatcher).ok());
    EXPECT_TRUE(ask_webview_position(main.webview->dispatcher).ok());
    // The worker blocks until the UI thread has run this closure and returned its bool.
    on_ui_thread<bool>(handle, [&] {
      expect_window_answers(main.dispatcher);
      EXPECT_TRUE(ask_webview_size(main.webview->dispatcher).ok());
      return true;
    });
  });
}

// Turns a Reply into an optional and records a test failure with the error text when it failed. An
// EXPECT_EQ against it then prints nullopt instead of calling value() on a failed reply.
template <class T> std::optional<T> answer_of(Reply<T> reply) {
  EXPECT_TRUE(reply.ok()) << reply.error().describe();
  return reply.ok() ? std::optional<T>(std::move(reply).value()) : std::nullopt;
}

// The work area begins at the same origin as the monitor and differs only in size.
wendra::MonitorRecord monitor(wendra::PhysicalPosition position, wendra::PhysicalSize size,
                              wendra::PhysicalSize work_size, double scale) {
  wendra::MonitorRecord record;
  record.position = position;
  record.size = size;
  record.work_area = {position, work_size};
  record.scale_factor = scale;
  return record;
}

// The displays' own answers, not some answer: the point lies on the second display.
TEST_F(DispatchAnswers, AMissingWindowStillAnswersWhatNeedsNoWindow) {
  // Each display entry gives a logical rect, a work rect, a scale and a primary flag. The first
  // display, 1920x1080 at scale 1.25, gives 2400x1350 physical with a 2400x1300 work area. The
  // second, at logical x 1920 with scale 2.0, sits at physical x 3840 with size 2560x1440 and work
  // area 2560x1360.
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.25f, true},
                         {{1920, 0, 1280, 720}, {1920, 0, 1280, 680}, 2.0f, false}});
  const wendra::MonitorRecord primary = monitor({0, 0}, {2400, 1350}, {2400, 1300}, 1.25);
  const wendra::MonitorRecord second = monitor({3840, 0}, {2560, 1440}, {2560, 1360}, 2.0);
  run_on_worker([&](const UiDispatchHandle& handle) {
    // Window id 9 is never created in this test.
    const WindowDispatcher gone{handle, 9};
    // Whether the window is enabled is answered as true even though the window does not exist.
    EXPECT_EQ(answer_of(ask_is_enabled(gone)), true);
    EXPECT_EQ(answer_of(ask_primary_monitor(gone)), std::optional(primary));
    // Physical point (4000, 100) lies inside the second display's x range of 3840 to 6400, so that
    // display's record is the answer.
    EXPECT_EQ(answer_of(ask_monitor_from_point(gone, 4000, 100)), std::optional(second));
    // Monitors come back in the order set_displays received them.
    EXPECT_EQ(answer_of(ask_available_monitors(gone)),
              (std::vector<wendra::MonitorRecord>{primary, second}));
  });
}

// A reparenting that succeeded, made from a worker or inline on the UI thread, seen by both: the
// UI thread finds the web view in its new window's entry, and the next operation from either
// thread addresses it there.
enum class ReparentedFrom { Worker, UiThread };

// Parameterised by the thread that asks for the reparenting. The rest of the test is the same for
// both.
class Reparented : public DispatchTest, public testing::WithParamInterface<ReparentedFrom> {};

TEST_P(Reparented, TheWebviewIsAddressedInItsNewWindowFromEitherThread) {
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, titled("main", "Orbel Sigmo")).value();
    // The target window has no web view of its own.
    CreatedWindow other = post_create_window(handle, pending_window("other", false)).value();
    // The copy is taken before the reparenting. It still has to follow the move, because copies
    // share one window cell.
    const WebviewDispatcher copy = main.webview->dispatcher;
    const std::uint32_t view = copy.webview_id;
    if (GetParam() == ReparentedFrom::Worker) {
      // From the worker, the ask waits for the UI thread's answer.
      ASSERT_TRUE(ask_webview_reparent(main.webview->dispatcher, other.window_id).ok());
    } else {
      // Inline on the UI thread, the reparenting runs directly inside the closure.
      ASSERT_TRUE(on_ui_thread<bool>(handle, [&] {
        return ask_webview_reparent(main.webview->dispatcher, other.window_id).ok();
      }));
    }
    EXPECT_EQ(copy.window_id.window_id(), other.window_id) << "copies share the cell";
    // Both checks read the UI thread's window table. The web view is in the new window's entry and
    // no longer in the old one.
    EXPECT_TRUE(testing_support::holds_webview(handle, other.window_id, view));
    EXPECT_FALSE(testing_support::holds_webview(handle, main.window_id, view));

    // A zoom sent inline on the UI thread through the copy must reach the engine browser now in
    // "other". webview_zoom reads that browser's level back from the simulator.
    EXPECT_TRUE(on_ui_thread<bool>(handle, [&] { return send_webview_zoom(copy, 1.5).ok(); }));
    EXPECT_EQ(testing_support::webview_zoom(handle, other.window_id, view), 1.5) << "UI thread";
    // The same copy used from the worker must also address the new window.
    EXPECT_TRUE(ask_webview_size(copy).ok());
    EXPECT_TRUE(send_webview_zoom(copy, 2.0).ok());
    EXPECT_EQ(testing_support::webview_zoom(handle, other.window_id, view), 2.0) << "worker";
  });
}

// Gives each instance a readable name instead of an index.
INSTANTIATE_TEST_SUITE_P(Threads, Reparented,
                         testing::Values(ReparentedFrom::Worker, ReparentedFrom::UiThread),
                         [](const testing::TestParamInfo<ReparentedFrom>& info) {
                           return info.param == ReparentedFrom::Worker ? "Worker" : "UiThread";
                         });

// ---- each web-view operation sends its own request ----

// What reached the web view since the engine's call log was cleared: the engine calls on its
// browser, host, frame and view that change something, as "method arguments", then what the
// runtime keeps of it (a listener, auto-resize) or that it is gone. UI thread.
std::vector<std::string> webview_effects(const SharedRuntimeState& state, std::uint32_t window_id,
                                         std::uint32_t webview_id) {
  // The log is read on the UI thread. It holds only the calls made since the test cleared it.
  std::vector<std::string> effects;
  for (const cef_sim::Call& call : cef_sim::calls()) {
    const bool on_webview =
        call.name.starts_with("cef_browser_t::") || call.name.starts_with("cef_browser_host_t::") ||
        call.name.starts_with("cef_frame_t::") || call.name.starts_with("cef_browser_view_t::");
    // The method name is whatever follows the first "::" of the logged call name.
    const std::string method = call.name.substr(call.name.find("::") + 2);
    // Getters, predicates and reference counting change nothing, so they are left out. Only calls
    // with an effect remain.
    const bool reads = method.starts_with("get_") || method.starts_with("is_") ||
                       method.starts_with("has_") || method.starts_with("can_") ||
                       method == "add_ref" || method == "release";
    if (on_webview && !reads) {
      // A call with arguments is logged as "method arguments", for example "set_visible 1". A call
      // without arguments keeps only the method name.
      effects.push_back(call.arguments.empty() ? method : method + " " + call.arguments);
    }
  }
  // Looks in the window's listener registry under the table's read lock and the registry's own
  // lock. A missing window counts as no listener.
  const bool listened = state.windows.with_read([&](const WindowTable& table) {
    const WindowEntry* window = find_window(table, window_id);
    return window != nullptr &&
           window->webview_listeners.with_lock(
               [&](WebviewListenerRegistry& registry) { return registry.count(webview_id) != 0; });
  });
  if (listened) {
    effects.push_back("listener");
  }
  // "gone" is reported when the table no longer has the entry. Auto-resize can only be reported
  // for an entry that still exists.
  std::optional<WebviewEntry> entry = read_webview_entry(state, window_id, webview_id);
  if (!entry) {
    effects.push_back("gone");
  } else if (entry->auto_resize.with_lock([](AutoResizeState& resize) { return resize.enabled; })) {
    effects.push_back("auto-resize");
  }
  return effects;
}

// Reduces a PostResult to text, so that accepted posts and errors are compared alike as strings.
std::string posted(const PostResult& result) {
  return result.ok() ? "posted" : result.error().describe();
}

struct SenderCase {
  std::string name;
  std::function<std::string(const WebviewDispatcher&)> send; // "posted", or what was answered
  // The string send must return: "posted", or the answer formatted as text.
  std::string outcome;
  // The effects webview_effects must report, in order, after the send.
  std::vector<std::string> effects;
  // A native child browser instead of the window's browser view, which does not auto-resize.
  bool child = false;
};

// gtest prints a failing parameter by its name.
std::ostream& operator<<(std::ostream& out, const SenderCase& c) {
  return out << c.name;
}

// A native child browser added to the window, and its dispatcher.
WebviewDispatcher add_child_webview(const UiDispatchHandle& handle, std::uint32_t window_id) {
  // The child is placed at 10,20 with size 300x200 in the window.
  wendra::NewWebviewSpec child;
  child.label = "child";
  child.url = "about:blank";
  child.attributes.bounds =
      wendra::Rect{wendra::LogicalPosition{10, 20}, wendra::LogicalSize{300, 200}};
  // The id is drawn on the calling thread from the same counter that window creation draws from,
  // before the UI thread opens the web view.
  const std::uint32_t id = handle.state.next_webview_id.draw();
  EXPECT_TRUE(
      post_to_ui_thread(handle, UiMessage{UiMessage::OpenWebview{std::move(child), window_id, id}})
          .ok());
  // The cell starts at the given window. Because the UI thread runs posts in order, the
  // OpenWebview is handled before any operation posted later through this dispatcher.
  return WebviewDispatcher{handle, WebviewWindowCell(window_id), id};
}

class WebviewSenders : public DispatchTest, public testing::WithParamInterface<SenderCase> {};

TEST_P(WebviewSenders, PostTheirOwnRequestWithItsPayload) {
  const SenderCase& c = GetParam();
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, pending_window("main")).value();
    // Keeps the loop going should the web view's close end "main".
    (void)post_create_window(handle, pending_window("keep", false)).value();
    const WebviewDispatcher view =
        c.child ? add_child_webview(handle, main.window_id) : main.webview->dispatcher;
    (void)on_ui_thread<bool>(handle, [] {
      cef_sim::clear_calls();
      return true;
    });
    // Posts are checked as "posted". Asks are checked by their formatted answer.
    EXPECT_EQ(c.send(view), c.outcome);
    // Effects are read on the UI thread. Since it runs requests in order, the send posted just
    // before has already been handled.
    EXPECT_THAT(
        on_ui_thread<std::vector<std::string>>(
            handle, [&] { return webview_effects(handle.state, main.window_id, view.webview_id); }),
        testing::ElementsAreArray(c.effects));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Operations, WebviewSenders,
    testing::Values(
        SenderCase{"send_webview_listener",
                   [](const WebviewDispatcher& view) {
                     (void)send_webview_listener(view, [](const wendra::WebviewNotice&) {});
                     // send_webview_listener answers a listener id, not a PostResult, so this case
                     // reports "posted" itself.
                     return std::string("posted");
                   },
                   "posted",
                   {"listener"}},
        SenderCase{"run_script_in_webview",
                   [](const WebviewDispatcher& view) {
                     // The expected effect is the script text followed by the further call
                     // arguments as the simulator logs them.
                     return posted(run_script_in_webview(view, "window.ran = 1;"));
                   },
                   "posted",
                   {"execute_java_script window.ran = 1; @ :0"}},
        SenderCase{"send_webview_print",
                   [](const WebviewDispatcher& view) { return posted(send_webview_print(view)); },
                   "posted",
                   {"print"}},
        SenderCase{"send_webview_close",
                   [](const WebviewDispatcher& view) { return posted(send_webview_close(view)); },
                   "posted",
                   {"gone"}},
        SenderCase{"send_webview_show",
                   [](const WebviewDispatcher& view) { return posted(send_webview_show(view)); },
                   "posted",
                   {"set_visible 1"}},
        SenderCase{"send_webview_hide",
                   [](const WebviewDispatcher& view) { return posted(send_webview_hide(view)); },
                   "posted",
                   {"set_visible 0"}},
        SenderCase{
            "send_webview_set_position",
            [](const WebviewDispatcher& view) {
              // Only the position changes. The width and height stay 784x561, the browser view's
              // current size, the same size the ask_webview_size case answers.
              return posted(send_webview_set_position(view, wendra::LogicalPosition{12, 34}));
            },
            "posted",
            {"set_bounds 12, 34, 784x561"}},
        SenderCase{"send_webview_set_size",
                   [](const WebviewDispatcher& view) {
                     // Only the size changes. The position stays at 0,0.
                     return posted(send_webview_set_size(view, wendra::LogicalSize{320, 240}));
                   },
                   "posted",
                   {"set_bounds 0, 0, 320x240"}},
        SenderCase{"send_webview_focus",
                   [](const WebviewDispatcher& view) { return posted(send_webview_focus(view)); },
                   "posted",
                   {"set_focus 1"}},
        SenderCase{"send_webview_auto_resize",
                   [](const WebviewDispatcher& view) {
                     // The only case run on the child web view, marked by its final true. The
                     // effect is runtime state, not an engine call.
                     return posted(send_webview_auto_resize(view, true));
                   },
                   "posted",
                   {"auto-resize"},
                   true},
        SenderCase{
            "send_webview_zoom",
            [](const WebviewDispatcher& view) { return posted(send_webview_zoom(view, 2.5)); },
            "posted",
            {"set_zoom_level 2.500000"}},
        SenderCase{"send_webview_background_color",
                   [](const WebviewDispatcher& view) {
                     // Components given as 1, 2, 3, 4 are packed as the existing comment shows:
                     // 4·2^24 + 1·2^16 + 2·2^8 + 3 = 67174915.
                     return posted(send_webview_background_color(view, wendra::Color{1, 2, 3, 4}));
                   },
                   "posted",
                   {"set_background_color 67174915"}}, // 0x04010203: A, R, G, B
        SenderCase{
            "send_clear_browsing_data",
            [](const WebviewDispatcher& view) { return posted(send_clear_browsing_data(view)); },
            "posted",
            {}},
        SenderCase{"ask_webview_position",
                   [](const WebviewDispatcher& view) {
                     // The position is formatted as "x,y". Asks produce no effects, because read
                     // calls are filtered out.
                     auto answer = ask_webview_position(view);
                     return answer.ok() ? std::to_string(answer.value().x) + "," +
                                              std::to_string(answer.value().y)
                                        : answer.error().describe();
                   },
                   "0,0",
                   {}},
        SenderCase{"ask_webview_size",
                   [](const WebviewDispatcher& view) {
                     // The size is formatted as "WxH" from the browser view that fills the window.
                     auto answer = ask_webview_size(view);
                     return answer.ok() ? std::to_string(answer.value().width) + "x" +
                                              std::to_string(answer.value().height)
                                        : answer.error().describe();
                   },
                   "784x561",
                   {}}),
    [](const testing::TestParamInfo<SenderCase>& info) { return info.param.name; });

// An operation run inline on the UI thread reaches a listener that uses the same web view: the
// web view's close ends its window, whose listener asks the web view's size.
TEST_F(DispatchAnswers, AListenerReachedFromAnInlineOperationUsesTheSameWebview) {
  // Ends the process if the inline close and the listener inside it deadlock on the same web view.
  Watchdog watchdog("a listener inside an operation of the same web view");
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, pending_window("main")).value();
    (void)post_create_window(handle, pending_window("other", false)).value();
    const WebviewDispatcher& view = main.webview->dispatcher;
    // Set on the UI thread inside the listener and polled from the worker, so it is atomic.
    std::atomic<bool> asked{false};
    (void)send_window_listener(main.dispatcher, [&](const WindowNotice& notice) {
      // By the time the window reports Destroyed, the web view is gone. The ask must fail at once
      // rather than wait on the operation that is still running.
      if (std::holds_alternative<WindowNotice::Destroyed>(notice.kind)) {
        EXPECT_FALSE(ask_webview_size(view).ok());
        asked.store(true);
      }
    });
    // The close runs inline on the UI thread, so the listener is reached from inside this
    // operation.
    EXPECT_TRUE(on_ui_thread<bool>(handle, [&] { return send_webview_close(view).ok(); }));
    // Waits at most wait_until's default bound of five seconds for the listener to have run.
    EXPECT_TRUE(wait_until([&] { return asked.load(); }));
  });
}

} // namespace
} // namespace runtime
