// Window notices, closing and the exit that follows the last window, through the simulated
// engine and the real run loop. Most windows here have a minimal delegate of the tests' own; the
// browser windows whose end the engine reports through their own client are made for real.
#include "dispatch_fixture.h"
#include "window_close_steps.h"

#include "runtime/cef_impl/client_handler.h"
#include "runtime/cef_impl/window_creation.h"
#include "runtime/lib/webview_dispatcher.h"

#include "win32_sim/control.h"

#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing_support::add_child_browser;
using testing_support::apply;
using testing_support::CloseMode;
using testing_support::emit;
using testing_support::gone;
using testing_support::kCloseModes;
using testing_support::keep_running_once;
using testing_support::listen;
using testing_support::LoopScript;
using testing_support::open_browser_window;
using testing_support::open_views_window;
using testing_support::stays;
using testing_support::window_exists;
using testing_support::WindowClose;
using wendra::RunLoopEvent;
using wendra::WindowNotice;

// The first answer, read once right after the listeners were told, decides.
struct VetoCase {
  std::vector<std::optional<bool>> answers; // per listener, in id order; none: no answer
  bool closes;
};

class CloseVeto : public WindowClose, public testing::WithParamInterface<VetoCase> {};

TEST_P(CloseVeto, TheFirstAnswerDecides) {
  const VetoCase& c = GetParam();
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      listen(handle, id, static_cast<std::uint32_t>(i),
             [answer = c.answers[i]](const WindowNotice& n) {
               if (const auto* ask = std::get_if<WindowNotice::CloseRequested>(&n.kind);
                   ask && answer) {
                 (void)ask->reply.send(*answer);
               }
             });
    }
    apply(handle, id, WindowRequest{WindowRequest::Close{}});
    if (c.closes) {
      EXPECT_TRUE(gone(handle, id));
    } else {
      EXPECT_TRUE(stays(handle, id));
      EXPECT_FALSE(handle.state.windows.with_read(
          [&](const WindowTable& t) { return find_window(t, id)->closing_flag->load(); }));
      apply(handle, id, WindowRequest{WindowRequest::Destroy{}}); // end the run
    }
  }});
  // Every close asks once; the loop ends with the last window.
  EXPECT_THAT(log, ElementsAre("main CloseRequested", "main Destroyed", "ExitAsked", "Exit"));
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseVeto,
                         testing::Values(VetoCase{{}, true}, VetoCase{{std::nullopt}, true},
                                         VetoCase{{true}, false}, VetoCase{{false}, true},
                                         VetoCase{{false, true}, true},
                                         VetoCase{{true, false}, false}));

TEST_F(WindowClose, DestroyClosesWithoutAskingAndTheListenersHearDestroyedWhileTheWindowIsThere) {
  std::vector<std::string> heard;
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    add_child_browser(handle.state, id, "child", {0, 0, 100, 100});
    listen(handle, id, 7, [&heard, state = handle.state, id](const WindowNotice& n) {
      heard.push_back(testing_support::describe(n) +
                      (window_exists(state, id) ? " (in table)" : " (gone)"));
    });
    apply(handle, id, WindowRequest{WindowRequest::Destroy{}});
    EXPECT_TRUE(gone(handle, id));
  }});
  EXPECT_THAT(heard, ElementsAre("Destroyed (in table)"));
  EXPECT_THAT(log, ElementsAre("main Destroyed", "ExitAsked", "Exit"));
  // The entry's engine window and browser were released: the ledger check of TearDown.
}

TEST_F(WindowClose, ClosingABrowserWindowOnlyMarksIt) {
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_browser_window(handle.state, "native");
    apply(handle, id, WindowRequest{WindowRequest::Destroy{}});
    cef_sim::pump(3);
    ASSERT_TRUE(window_exists(handle.state, id));
    EXPECT_TRUE(handle.state.windows.with_read(
        [&](const WindowTable& t) { return find_window(t, id)->closing_flag->load(); }));
    // What the browser's life-span handler does when the user closes it.
    WebviewEntry native = handle.state.windows.with_read(
        [&](const WindowTable& t) { return find_window(t, id)->webviews.front(); });
    // A host window without a parent places its client area on the screen.
    const RECT client = win32_sim::window(cef_sim::browsers().front().host)->client_rect;
    EXPECT_EQ(native.physical_bounds(), (PhysicalRect{client.left, client.top, 800, 600}));
    EngineRef<cef_browser_t> browser = native.browser();
    cef_sim::user_close_browser_window(browser.get());
    cef_sim::pump_until([&] { return cef_sim::browsers().front().valid == false; });
    on_window_gone(id, handle.state);
  }});
  EXPECT_THAT(log, ElementsAre("native Destroyed", "ExitAsked", "Exit"));
}

TEST_F(WindowClose, APreventedExitKeepsTheLoopAndTheNextLastWindowAsksAgain) {
  int asked = 0;
  bool reopened = false;
  run({[&](const UiDispatchHandle& handle) {
         // Closed by the engine's own work in a later pass, while the handler is free.
         apply(handle, open_views_window(handle.state, "first"),
               WindowRequest{WindowRequest::Destroy{}});
       },
       [&](RunLoopEvent& event, const UiDispatchHandle& handle) {
         if (auto* ask = std::get_if<RunLoopEvent::ExitAsked>(&event.kind)) {
           EXPECT_FALSE(ask->code.has_value()) << "the last window asks without a code";
           if (++asked == 1) {
             (void)ask->reply.send(sigmo::Unit{});
           }
         } else if (asked == 1 && !reopened &&
                    std::holds_alternative<RunLoopEvent::LoopIdle>(event.kind)) {
           reopened = true;
           EXPECT_TRUE(window_table_empty(handle.state));
           apply(handle, open_views_window(handle.state, "second"),
                 WindowRequest{WindowRequest::Destroy{}});
         }
       }});
  EXPECT_THAT(log,
              ElementsAre("first Destroyed", "ExitAsked", "second Destroyed", "ExitAsked", "Exit"));
}

// The application answers too, after the listeners: its true keeps the window, like theirs. The
// user's close comes from the engine's own work, while the framework's handler is free to answer.
TEST_F(WindowClose, TheApplicationItselfCanPreventAClose) {
  std::optional<std::uint32_t> id;
  int asked = 0;
  EngineRef<cef_window_t> window;
  run({[&](const UiDispatchHandle& handle) {
         id = open_views_window(handle.state, "main");
         window = handle.state.windows.with_read(
             [&](const WindowTable& t) { return find_window(t, *id)->cef_window(); });
         cef_sim::user_close(window.get());
       },
       [&](RunLoopEvent& event, const UiDispatchHandle& handle) {
         if (const auto* notice = std::get_if<RunLoopEvent::WindowEvent>(&event.kind)) {
           if (const auto* ask = std::get_if<WindowNotice::CloseRequested>(&notice->notice.kind);
               ask && ++asked == 1) {
             (void)ask->reply.send(true);
           }
         } else if (asked == 1 && std::holds_alternative<RunLoopEvent::LoopIdle>(event.kind)) {
           ++asked;
           EXPECT_TRUE(window_exists(handle.state, *id));
           EXPECT_FALSE(handle.state.windows.with_read(
               [&](const WindowTable& t) { return find_window(t, *id)->closing_flag->load(); }));
           cef_sim::user_close(window.get()); // asked again, and unanswered: it closes
           window = {};
         }
       }});
  EXPECT_THAT(log, ElementsAre("main CloseRequested", "main CloseRequested", "main Destroyed",
                               "ExitAsked", "Exit"));
}

// The engine reports a browser window's end without naming the browser: the window ends all the
// same, and with it the run.
TEST_F(WindowClose, ABrowserWindowClosedWithNoBrowserEndsAndAsksToExit) {
  run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = testing_support::pending_window("native");
    spec.attributes.browser_window = true;
    const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
    ClientPayload payload;
    payload.shared_state = handle.state;
    payload.window_id = created.window_id;
    payload.hosted_webview = false;
    auto client = EngineRef<cef_client_t>::adopt(make_client(std::move(payload)));
    auto life_span = EngineRef<cef_life_span_handler_t>::adopt(
        client.get()->get_life_span_handler(client.get()));
    life_span.get()->on_before_close(life_span.get(), nullptr);
    EXPECT_FALSE(window_exists(handle.state, created.window_id));
  }});
  EXPECT_THAT(log, ElementsAre("native Destroyed", "ExitAsked", "Exit"));
  // The browser the engine never named closes with the rest before the engine's shutdown.
  EXPECT_TRUE(cef_sim::ledger().clean()) << cef_sim::ledger().describe();
}

// The user closes a browser window and the application, told it is destroyed, closes its web
// view: that reaches the window's end a second time, which must report nothing again. The
// application's wish to keep running holds.
TEST_F(WindowClose, AWindowIsReportedGoneOnceAndItsExitAskedOnce) {
  std::optional<WebviewDispatcher> view;
  int asked = 0;
  bool exit_posted = false;
  run({[&](const UiDispatchHandle& handle) {
         wendra::NewWindowSpec spec = testing_support::pending_window("native");
         spec.attributes.browser_window = true;
         const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
         view = created.webview->dispatcher;
         EngineRef<cef_browser_t> browser =
             testing_support::webview(handle.state, created.window_id, view->webview_id).browser();
         cef_sim::user_close_browser_window(browser.get());
       },
       [&](RunLoopEvent& event, const UiDispatchHandle& handle) {
         if (testing_support::describe(event) == "native Destroyed") {
           EXPECT_TRUE(send_webview_close(*view).ok());
         } else if (auto* ask = std::get_if<RunLoopEvent::ExitAsked>(&event.kind)) {
           if (++asked == 1) {
             (void)ask->reply.send(sigmo::Unit{});
           }
         } else if (asked == 1 && !exit_posted &&
                    std::holds_alternative<RunLoopEvent::LoopIdle>(event.kind)) {
           exit_posted = true;
           (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
         }
       }});
  EXPECT_THAT(log, ElementsAre("native Destroyed", "ExitAsked", "ExitAsked", "Exit"));
}

TEST_F(WindowClose, ANoticeRaisedWhileTheTableIsWrittenArrivesLaterInOrder) {
  std::vector<std::string> heard;
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    listen(handle, id, 1,
           [&heard](const WindowNotice& n) { heard.push_back(testing_support::describe(n)); });
    handle.state.windows.with_write([&](WindowTable&) {
      emit(handle, id, WindowNotice{WindowNotice::Move{{5, 6}}});
      emit(handle, id, WindowNotice{WindowNotice::Focus{true}});
    });
    EXPECT_TRUE(heard.empty());
    cef_sim::pump_until([&] { return heard.size() == 2; });
    EXPECT_THAT(heard, ElementsAre("Move 5,6", "Focus gained"));
    apply(handle, id, WindowRequest{WindowRequest::Destroy{}});
    EXPECT_TRUE(gone(handle, id));
  }});
  EXPECT_THAT(log, ElementsAre("main Move 5,6", "main Focus gained", "main Destroyed", "ExitAsked",
                               "Exit"));
}

TEST_F(WindowClose, NoticesAndListenersForAMissingWindowReachNobody) {
  auto alive = std::make_shared<int>(0);
  bool called = false;
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    emit(handle, id + 100, WindowNotice{WindowNotice::Focus{true}});
    listen(handle, id + 100, 1, [&called, alive](const WindowNotice&) { called = true; });
    EXPECT_EQ(alive.use_count(), 1) << "the listener was dropped at once";
    apply(handle, id, WindowRequest{WindowRequest::Destroy{}});
    EXPECT_TRUE(gone(handle, id));
  }});
  EXPECT_FALSE(called);
  EXPECT_THAT(log, ElementsAre("main Destroyed", "ExitAsked", "Exit"));
}

TEST_F(WindowClose, AListenerUnderTheSameIdIsReplacedAndReleased) {
  auto first = std::make_shared<int>(0);
  std::vector<std::string> heard;
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    listen(handle, id, 1, [first, &heard](const WindowNotice&) { heard.push_back("first"); });
    listen(handle, id, 1, [&heard](const WindowNotice&) { heard.push_back("second"); });
    EXPECT_EQ(first.use_count(), 1);
    emit(handle, id, WindowNotice{WindowNotice::Focus{false}});
    apply(handle, id, WindowRequest{WindowRequest::Destroy{}});
    EXPECT_TRUE(gone(handle, id));
  }});
  EXPECT_THAT(heard, ElementsAre("second", "second"));
}

class NoDeadlock : public WindowClose, public testing::WithParamInterface<CloseMode> {
protected:
  void SetUp() override {
    WindowClose::SetUp();
    GetParam().select();
  }
};

TEST_P(NoDeadlock, AListenerClosesItsOwnWindow) {
  std::vector<std::string> heard;
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    const std::uint32_t other = open_views_window(handle.state, "other");
    listen(handle, id, 1, [&heard, handle, id](const WindowNotice& n) {
      heard.push_back(testing_support::describe(n));
      if (std::holds_alternative<WindowNotice::Focus>(n.kind)) {
        // Asking raises a notice on this window from inside its own listener: it is put off,
        // so the close goes ahead unasked.
        apply(handle, id, WindowRequest{WindowRequest::Close{}});
        // And a listener added from here joins once this delivery is over.
        listen(handle, id, 2, [&heard](const WindowNotice& later) {
          heard.push_back("late " + testing_support::describe(later));
        });
      }
    });
    emit(handle, id, WindowNotice{WindowNotice::Focus{true}});
    EXPECT_TRUE(gone(handle, id));
    listen(handle, other, 1, [handle, other](const WindowNotice& n) {
      if (std::holds_alternative<WindowNotice::Focus>(n.kind)) {
        apply(handle, other, WindowRequest{WindowRequest::Destroy{}});
      }
    });
    emit(handle, other, WindowNotice{WindowNotice::Focus{false}});
    EXPECT_TRUE(gone(handle, other));
  }});
  // The put-off question comes after the decision, and the late listener hears only the end.
  EXPECT_THAT(heard, ElementsAre("Focus gained", "CloseRequested", "Destroyed", "late Destroyed"));
  EXPECT_THAT(log, ElementsAre("main Focus gained", "main CloseRequested", "main Destroyed",
                               "other Focus lost", "other Destroyed", "ExitAsked", "Exit"));
}

// A listener ends its own window and waits in a loop of its own until the window has left the
// table. Its notices cannot reach the listeners while it runs; they wait for its return without
// keeping the engine busy, and the window leaves the table meanwhile.
TEST_P(NoDeadlock, AListenerWaitsForItsOwnWindowToLeaveTheTable) {
  std::vector<std::string> heard;
  std::optional<bool> left;
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    listen(handle, id, 1, [&heard, &left, handle, id](const WindowNotice& n) {
      heard.push_back(testing_support::describe(n));
      if (std::holds_alternative<WindowNotice::Focus>(n.kind)) {
        apply(handle, id, WindowRequest{WindowRequest::Close{}});
        left = cef_sim::pump_until([&] { return !window_exists(handle.state, id); });
      }
    });
    emit(handle, id, WindowNotice{WindowNotice::Focus{true}});
    EXPECT_EQ(left, std::optional<bool>(true));
  }});
  EXPECT_THAT(heard, ElementsAre("Focus gained", "CloseRequested", "Destroyed"));
  EXPECT_THAT(log, ElementsAre("main Focus gained", "main CloseRequested", "main Destroyed",
                               "ExitAsked", "Exit"));
}

TEST_P(NoDeadlock, TheLastWindowClosesWhileTheFrameworkHandlerIsBusy) {
  run({[&](const UiDispatchHandle& handle) {
    // Inside the framework's handler: what the window's end delivers waits for the loop, and
    // an exit nobody could answer in time goes ahead.
    const std::uint32_t id = open_views_window(handle.state, "main");
    apply(handle, id, WindowRequest{WindowRequest::Close{}});
    EXPECT_TRUE(gone(handle, id));
  }});
  EXPECT_THAT(log, ElementsAre("main CloseRequested", "main Destroyed", "ExitAsked", "Exit"));
}

INSTANTIATE_TEST_SUITE_P(CloseModes, NoDeadlock, testing::ValuesIn(kCloseModes),
                         [](const testing::TestParamInfo<CloseMode>& info) {
                           return std::string(info.param.name);
                         });

// The application, told of a notice, asks to close the window while a notice that a listener
// raised still waits its turn. The question is told after it and at once, so the decision hears
// the listener that keeps every window.
class VetoWhileANoticeWaits : public NoDeadlock {};

TEST_P(VetoWhileANoticeWaits, TheListenersVetoHolds) {
  std::vector<std::string> heard;
  std::optional<std::uint32_t> id;
  std::optional<bool> stayed;
  run({[&](const UiDispatchHandle& handle) {
         id = open_views_window(handle.state, "main");
         listen(handle, *id, 1, [&heard, handle, id = *id](const WindowNotice& n) {
           heard.push_back(testing_support::describe(n));
           if (std::holds_alternative<WindowNotice::Focus>(n.kind)) {
             emit(handle, id, WindowNotice{WindowNotice::Move{{1, 2}}});
           } else if (const auto* ask = std::get_if<WindowNotice::CloseRequested>(&n.kind)) {
             (void)ask->reply.send(true);
           }
         });
         // From the engine's own work, so the application hears the focus at once.
         ASSERT_TRUE(defer_on_ui_thread(
             [handle, id = *id] { emit(handle, id, WindowNotice{WindowNotice::Focus{true}}); }));
       },
       [&](RunLoopEvent& event, const UiDispatchHandle& handle) {
         if (testing_support::describe(event) == "main Focus gained") {
           apply(handle, *id, WindowRequest{WindowRequest::Close{}});
         } else if (!stayed && !heard.empty() &&
                    std::holds_alternative<RunLoopEvent::LoopIdle>(event.kind)) {
           stayed = stays(handle, *id);
           apply(handle, *id, WindowRequest{WindowRequest::Destroy{}}); // end the run
         }
       }});
  EXPECT_EQ(stayed, std::optional<bool>(true));
  EXPECT_THAT(heard, ElementsAre("Focus gained", "Move 1,2", "CloseRequested", "Destroyed"));
  EXPECT_THAT(log, ElementsAre("main Focus gained", "main Move 1,2", "main CloseRequested",
                               "main Destroyed", "ExitAsked", "Exit"));
}

INSTANTIATE_TEST_SUITE_P(CloseModes, VetoWhileANoticeWaits, testing::ValuesIn(kCloseModes),
                         [](const testing::TestParamInfo<CloseMode>& info) {
                           return std::string(info.param.name);
                         });

// A listener of "first" ends "first" and then "second". Ended inside its own listener, "first"
// leaves the table at once and tells `Destroyed` after that delivery; "second" ends meanwhile and
// must not take the table for empty. The exit is asked once, after the last `Destroyed`, so the
// application's wish to keep running holds, and nothing is told behind the exit.
struct EndCase {
  const char* name;
  cef_sim::CloseMode mode;
  // From the engine's own work, while the framework's handler is free to answer; otherwise
  // inside that handler, where every event waits for the loop in order.
  bool from_engine_task;
  std::vector<std::string> log;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndsInsideAListener : public WindowClose, public testing::WithParamInterface<EndCase> {};

TEST_P(EndsInsideAListener, TheExitIsAskedOnceAfterTheLastDestroyed) {
  const EndCase& c = GetParam();
  cef_sim::set_close_mode(c.mode);
  run({[&](const UiDispatchHandle& handle) {
         const std::uint32_t first = open_views_window(handle.state, "first");
         const std::uint32_t second = open_views_window(handle.state, "second");
         listen(handle, first, 1, [handle, first, second](const WindowNotice& n) {
           if (std::holds_alternative<WindowNotice::Focus>(n.kind)) {
             apply(handle, first, WindowRequest{WindowRequest::Destroy{}});
             apply(handle, second, WindowRequest{WindowRequest::Destroy{}});
           }
         });
         auto focus = [handle, first] {
           emit(handle, first, WindowNotice{WindowNotice::Focus{true}});
         };
         if (c.from_engine_task) {
           ASSERT_TRUE(defer_on_ui_thread(focus));
         } else {
           focus();
         }
       },
       keep_running_once()});
  EXPECT_THAT(log, testing::ElementsAreArray(c.log));
}

const EndCase kEndCases[] = {
    {"ReentrantFromAnEngineTask",
     cef_sim::CloseMode::Reentrant,
     true,
     {"second Destroyed", "first Focus gained", "first Destroyed", "ExitAsked", "ExitAsked",
      "Exit"}},
    {"ReentrantInsideTheHandler",
     cef_sim::CloseMode::Reentrant,
     false,
     {"second Destroyed", "first Focus gained", "first Destroyed", "ExitAsked", "Exit"}},
    {"PostedFromAnEngineTask",
     cef_sim::CloseMode::Posted,
     true,
     {"first Focus gained", "first Destroyed", "second Destroyed", "ExitAsked", "ExitAsked",
      "Exit"}},
    {"PostedInsideTheHandler",
     cef_sim::CloseMode::Posted,
     false,
     {"first Focus gained", "first Destroyed", "second Destroyed", "ExitAsked", "ExitAsked",
      "Exit"}},
};

INSTANTIATE_TEST_SUITE_P(Ways, EndsInsideAListener, testing::ValuesIn(kEndCases),
                         [](const testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

// The same end reached through a window that fails to open: a browser window the engine refuses
// asks to exit when no window is left, and "first", ended inside its own listener, still counts.
TEST_F(WindowClose, ARefusedWindowWaitsForTheEndStillToBeTold) {
  cef_sim::set_close_mode(cef_sim::CloseMode::Reentrant);
  run({[&](const UiDispatchHandle& handle) {
         const std::uint32_t first = open_views_window(handle.state, "first");
         listen(handle, first, 1, [handle, first](const WindowNotice& n) {
           if (std::holds_alternative<WindowNotice::Focus>(n.kind)) {
             apply(handle, first, WindowRequest{WindowRequest::Destroy{}});
             wendra::NewWindowSpec spec = testing_support::pending_window("refused");
             spec.attributes.browser_window = true;
             cef_sim::fail_browser_create();
             testing::internal::CaptureStderr();
             (void)runtime_create_window(handle, std::move(spec));
             EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create browser\n");
           }
         });
         ASSERT_TRUE(defer_on_ui_thread(
             [handle, first] { emit(handle, first, WindowNotice{WindowNotice::Focus{true}}); }));
       },
       keep_running_once()});
  EXPECT_THAT(log, ElementsAre("first Focus gained", "first Destroyed", "ExitAsked", "ExitAsked",
                               "Exit"));
}

TEST_F(WindowClose, APostOnTheUiThreadAfterTheLoopReturnedIsRefusedAndDestroyedUnrun) {
  CefRuntime runtime = init_cef_runtime(start_args());
  UiDispatchHandle kept = runtime.handle;
  run_loop_script(std::move(runtime), {[](const UiDispatchHandle& handle) {
                    (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
                  }},
                  log);
  const std::size_t calls_before = cef_sim::calls().size();
  auto payload = std::make_shared<int>(0);
  bool ran = false;
  auto posted = post_closure_to_ui_thread(kept, [&ran, payload] { ran = true; });
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error(), wendra::RuntimeError::failed_to_send_message());
  EXPECT_FALSE(ran);
  EXPECT_EQ(payload.use_count(), 1) << "the message was destroyed";
  auto asked = ask_ui_thread<int>(kept, [](ReplyTo<int> reply) {
    return UiMessage{UiMessage::RunClosure{[reply] { (void)reply.send(1); }}};
  });
  ASSERT_FALSE(asked.ok());
  EXPECT_EQ(asked.error(), wendra::RuntimeError::failed_to_send_message());
  EXPECT_EQ(cef_sim::calls().size(), calls_before) << "nothing reached the engine";
}

} // namespace
} // namespace runtime
