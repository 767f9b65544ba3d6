// The window and web-view dispatchers and window creation, from a worker thread and inline on
// the UI thread: the ids drawn, the dispatchers handed back, listeners, answers for what does not
// exist, posts the engine refuses, asks whose loop ends first, and the web view's window cell
// under a reparenting. Every test ends with an empty ledger (the fixture's tear-down).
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

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing_support::DispatchTest;
using testing_support::holds_webview;
using testing_support::LoopScript;
using testing_support::on_ui_thread;
using testing_support::pending_window;
using testing_support::run_loop_script;
using testing_support::wait_until;
using testing_support::Watchdog;
using testing_support::window_exists;
using wendra::RuntimeError;
using wendra::WindowNotice;

const RuntimeError kMissing = RuntimeError::failed_to_send_message();
const RuntimeError kUnreceived = RuntimeError::failed_to_receive_message();

template <class T> std::optional<RuntimeError> error_of(const Reply<T>& reply) {
  if (reply.ok()) {
    return std::nullopt;
  }
  return reply.error();
}

bool exists(const UiDispatchHandle& handle, std::uint32_t window_id) {
  return on_ui_thread<bool>(handle, [&] { return window_exists(handle.state, window_id); });
}

// An after-creation hook that says whether it ran and whether it was released.
struct Hook {
  std::shared_ptr<std::atomic<bool>> ran = std::make_shared<std::atomic<bool>>(false);
  UniqueTask task() const {
    return [ran = ran] { ran->store(true); };
  }
  bool released() const { return ran.use_count() == 1; }
};

// Window notices, as text, from the UI thread to the test's thread.
class NoticeLog {
public:
  wendra::WindowNoticeListener listener(std::string name) {
    return [this, name](const WindowNotice& notice) {
      std::lock_guard lock(mutex_);
      lines_.push_back(name + " " + testing_support::describe(notice));
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_; // guarded by mutex_
};

class Dispatchers : public DispatchTest {};

TEST_F(Dispatchers, WindowsCreatedFromAWorkerExistOnceTheUiThreadRanTheirRequests) {
  Hook hook;
  run_on_worker([&](const UiDispatchHandle& handle) {
    auto first = post_create_window(handle, pending_window("main", true, true), hook.task());
    auto bare = post_create_window(handle, pending_window("tools", false));
    auto second = post_create_window(handle, pending_window("other"));
    ASSERT_TRUE(first.ok() && bare.ok() && second.ok());

    EXPECT_EQ(first.value().label, "main");
    EXPECT_EQ(first.value().window_id, 0u);
    EXPECT_EQ(first.value().dispatcher.window_id, 0u);
    ASSERT_TRUE(first.value().webview.has_value());
    const CreatedWebview& main_view = *first.value().webview;
    EXPECT_EQ(main_view.label, "main");
    EXPECT_TRUE(main_view.use_https_scheme);
    EXPECT_EQ(main_view.dispatcher.webview_id, 0u);
    EXPECT_EQ(main_view.dispatcher.window_id.window_id(), 0u);

    EXPECT_EQ(bare.value().window_id, 1u);
    EXPECT_FALSE(bare.value().webview.has_value());

    EXPECT_EQ(second.value().window_id, 2u);
    ASSERT_TRUE(second.value().webview.has_value());
    EXPECT_EQ(second.value().webview->dispatcher.webview_id, 1u) << "the next in the sequence";
    EXPECT_FALSE(second.value().webview->use_https_scheme);

    // The UI thread runs requests in order: once this answers, the windows exist.
    EXPECT_TRUE(holds_webview(handle, 0, 0));
    EXPECT_TRUE(exists(handle, 1));
    EXPECT_TRUE(holds_webview(handle, 2, 1));
    EXPECT_FALSE(hook.ran->load());
    EXPECT_TRUE(hook.released());
  });
}

TEST_F(Dispatchers, OnTheUiThreadTheWindowExistsWhenCreationReturns) {
  Hook posted_hook;
  Hook direct_hook;
  run_loop_script(init_cef_runtime(start_args()), LoopScript{[&](const UiDispatchHandle& handle) {
                    auto posted =
                        post_create_window(handle, pending_window("main"), posted_hook.task());
                    ASSERT_TRUE(posted.ok());
                    EXPECT_TRUE(window_exists(handle.state, posted.value().window_id));
                    EXPECT_TRUE(posted_hook.released());

                    CreatedWindow direct =
                        runtime_create_window(handle, pending_window("second", false),
                                              direct_hook.task())
                            .value();
                    EXPECT_EQ(direct.window_id, 1u);
                    EXPECT_EQ(direct.label, "second");
                    EXPECT_TRUE(window_exists(handle.state, direct.window_id));
                    EXPECT_TRUE(direct_hook.released());
                    (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
                  }},
                  log);
  EXPECT_FALSE(posted_hook.ran->load());
  EXPECT_FALSE(direct_hook.ran->load());
}

TEST_F(Dispatchers, ListenersGetSharedIdsAndTheNoticesOfTheirWindow) {
  NoticeLog notices;
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, pending_window("main")).value();
    CreatedWindow other = post_create_window(handle, pending_window("other")).value();
    EXPECT_EQ(send_window_listener(main.dispatcher, notices.listener("a")), 0u);
    EXPECT_EQ(send_window_listener(other.dispatcher, notices.listener("b")), 1u);
    EXPECT_EQ(send_window_listener(main.dispatcher, notices.listener("c")), 2u);
    // Web views count on their own.
    EXPECT_EQ(send_webview_listener(main.webview->dispatcher, [](const wendra::WebviewNotice&) {}),
              0u);
    EXPECT_EQ(send_webview_listener(other.webview->dispatcher, [](const wendra::WebviewNotice&) {}),
              1u);

    ASSERT_TRUE(send_window_request(main.dispatcher, WindowRequest{WindowRequest::Close{}}).ok());
    EXPECT_TRUE(wait_until([&] { return !exists(handle, main.window_id); }));
    EXPECT_TRUE(exists(handle, other.window_id));
  });
  EXPECT_THAT(notices.lines(), ElementsAre("a CloseRequested", "c CloseRequested", "a Destroyed",
                                           "c Destroyed", "b Destroyed"));
}

// Every query that looks its window up, and what it answers for a window that is not there.
void expect_missing_window_answers(const WindowDispatcher& gone) {
  EXPECT_EQ(error_of(ask_scale_factor(gone)), kMissing);
  EXPECT_EQ(error_of(ask_inner_position(gone)), kMissing);
  EXPECT_EQ(error_of(ask_outer_position(gone)), kMissing);
  EXPECT_EQ(error_of(ask_inner_size(gone)), kMissing);
  EXPECT_EQ(error_of(ask_outer_size(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_fullscreen(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_minimized(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_maximized(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_focused(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_decorated(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_resizable(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_maximizable(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_minimizable(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_closable(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_visible(gone)), kMissing);
  EXPECT_EQ(error_of(ask_title(gone)), kMissing);
  EXPECT_EQ(error_of(ask_current_monitor(gone)), kMissing);
  EXPECT_EQ(error_of(ask_theme(gone)), kMissing);
  EXPECT_EQ(error_of(ask_is_always_on_top(gone)), kMissing);
  EXPECT_EQ(ask_native_handle(gone), wendra::NativeHandleResult(wendra::HandleUnavailable{}));
  EXPECT_TRUE(send_window_request(gone, WindowRequest{WindowRequest::SetTitle{"x"}}).ok());
  EXPECT_EQ(cursor_position(gone.handle).value(), (PhysicalPoint{0.0, 0.0}));
}

void expect_missing_webview_answers(const WebviewDispatcher& gone) {
  EXPECT_EQ(error_of(ask_webview_size(gone)), kMissing);
  EXPECT_EQ(error_of(ask_webview_position(gone)), kMissing);
  EXPECT_TRUE(send_webview_zoom(gone, 2.0).ok());
  EXPECT_TRUE(run_script_in_webview(gone, "1").ok());
  EXPECT_TRUE(send_webview_set_size(gone, wendra::LogicalSize{10, 10}).ok());
  EXPECT_TRUE(send_webview_background_color(gone, std::nullopt).ok());
  const std::uint32_t before = gone.window_id.window_id();
  EXPECT_EQ(error_of(ask_webview_reparent(gone, 40)), kMissing);
  EXPECT_EQ(error_of(ask_webview_reparent(gone, before)), kMissing) << "into its own window";
  EXPECT_EQ(gone.window_id.window_id(), before) << "a failed reparenting keeps the window";
  EXPECT_FALSE(gone.window_id.reparent_under_way());
}

WebviewDispatcher webview_dispatcher(const UiDispatchHandle& handle, std::uint32_t window_id,
                                     std::uint32_t webview_id) {
  return WebviewDispatcher{handle, WebviewWindowCell(window_id), webview_id};
}

TEST_F(Dispatchers, WhatDoesNotExistIsAnsweredAsMissingFromAWorker) {
  run_on_worker([&](const UiDispatchHandle& handle) {
    expect_missing_window_answers(WindowDispatcher{handle, 9});
    expect_missing_webview_answers(webview_dispatcher(handle, 9, 9));
  });
}

TEST_F(Dispatchers, WhatDoesNotExistIsAnsweredAsMissingInlineOnTheUiThread) {
  run_loop_script(init_cef_runtime(start_args()), LoopScript{[&](const UiDispatchHandle& handle) {
                    expect_missing_window_answers(WindowDispatcher{handle, 9});
                    expect_missing_webview_answers(webview_dispatcher(handle, 9, 9));
                    // A web view whose window is there.
                    CreatedWindow main = post_create_window(handle, pending_window("main")).value();
                    EXPECT_EQ(error_of(ask_webview_reparent(main.webview->dispatcher, 40)),
                              kMissing);
                    EXPECT_EQ(main.webview->dispatcher.window_id.window_id(), main.window_id);
                    (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
                  }},
                  log);
}

// A post the engine does not carry hands nothing out: no dispatchers for a window that will never
// exist, and no answer waited for.
TEST_F(Dispatchers, AfterTheLoopEndedNothingIsPostedAndNoWindowIsHandedOut) {
  CefRuntime runtime = init_cef_runtime(start_args());
  const UiDispatchHandle kept = runtime.handle;
  std::optional<CreatedWindow> created;
  run_loop_script(std::move(runtime), LoopScript{[&](const UiDispatchHandle& handle) {
                    created = post_create_window(handle, pending_window("main")).value();
                    (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
                  }},
                  log);
  ASSERT_TRUE(created.has_value());
  const std::size_t calls_before = cef_sim::calls().size();
  auto after = [&] {
    Hook hook;
    auto refused = post_create_window(kept, pending_window("late"), hook.task());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kMissing);
    EXPECT_TRUE(hook.released());
    EXPECT_FALSE(hook.ran->load());
    EXPECT_EQ(error_of(ask_title(created->dispatcher)), kMissing);
    EXPECT_EQ(ask_native_handle(created->dispatcher),
              wendra::NativeHandleResult(wendra::HandleUnavailable{}));
    const WebviewDispatcher& view = created->webview->dispatcher;
    EXPECT_EQ(error_of(send_webview_zoom(view, 1.5)), kMissing);
    EXPECT_EQ(error_of(ask_webview_size(view)), kMissing);
    EXPECT_EQ(error_of(ask_webview_reparent(view, 3)), kMissing);
    EXPECT_EQ(view.window_id.window_id(), created->window_id);
    EXPECT_FALSE(view.window_id.reparent_under_way());
  };
  after();                   // on the thread that was the UI thread
  std::thread(after).join(); // and on another one
  EXPECT_EQ(cef_sim::calls().size(), calls_before) << "nothing reached the engine";
  EXPECT_EQ(kept.state.next_window_id.draw(), 3u) << "the refused creations used their ids";
}

// Asks still queued for the UI thread when the loop takes its `Exit`: the shutdown's pump runs
// them in order, ahead of the close steps of their window, so each asker gets the window's real
// answer, and none hangs.
TEST_F(Dispatchers, AsksQueuedWhenTheLoopEndsAnswerWithoutHanging) {
  Watchdog watchdog("asks queued at the loop's end");
  std::optional<Reply<std::string>> title;
  std::optional<wendra::NativeHandleResult> native;
  std::optional<Reply<wendra::PhysicalSize>> size;
  std::optional<Reply<void>> reparent;
  std::optional<WindowDispatcher> window;
  std::optional<WebviewDispatcher> view;
  std::atomic<int> answered{0};
  std::optional<int> answered_when_the_loop_ended;
  std::vector<std::thread> askers;
  auto ask = [&](auto asking) {
    askers.emplace_back([&answered, asking] {
      asking();
      ++answered;
    });
  };
  run_loop_script(
      init_cef_runtime(start_args()),
      LoopScript{
          [&](const UiDispatchHandle& handle) {
            CreatedWindow main = post_create_window(handle, pending_window("main")).value();
            window = main.dispatcher;
            view = main.webview->dispatcher;
            // The page's own work first, so that the queue holds the four asks alone.
            ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::pending_ui_tasks() == 0; }));
            ask([&] { title = ask_title(*window); });
            ask([&] { native = ask_native_handle(*window); });
            ask([&] { size = ask_webview_size(*view); });
            ASSERT_TRUE(wait_until([] { return cef_sim::pending_ui_tasks() == 3; }));
            // Last: the web view's other operations wait while a reparenting is asked.
            ask([&] { reparent = ask_webview_reparent(*view, 5); });
            ASSERT_TRUE(wait_until([] { return cef_sim::pending_ui_tasks() == 4; }));
            // Asked inside the framework's handler, the exit's question and the `Exit`
            // wait for the loop, which takes them next, before any engine work.
            ASSERT_TRUE(post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}}).ok());
          },
          [&](wendra::RunLoopEvent& event, const UiDispatchHandle&) {
            if (std::holds_alternative<wendra::RunLoopEvent::ExitAsked>(event.kind)) {
              answered_when_the_loop_ended = answered.load();
            }
          }},
      log);
  for (std::thread& asker : askers) {
    asker.join();
  }
  EXPECT_EQ(answered_when_the_loop_ended, std::optional<int>(0)) << "the asks were still queued";
  EXPECT_THAT(log, ElementsAre("ExitAsked", "main Destroyed", "Exit"));
  ASSERT_TRUE(title && native && size && reparent);
  EXPECT_EQ(error_of(*title), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<wendra::NativeWindowHandle>(*native));
  EXPECT_EQ(error_of(*size), std::nullopt);
  EXPECT_EQ(error_of(*reparent), kMissing) << "window 5 never existed";
  EXPECT_EQ(view->window_id.window_id(), window->window_id);
  EXPECT_FALSE(view->window_id.reparent_under_way());
}

// A reparenting from a worker waits for the UI thread's answer; the UI thread meanwhile runs
// operations on the same web view, directly and from a window listener. Neither may wait for the
// reparenting, which cannot end before they do.
TEST_F(Dispatchers, TheUiThreadNeverWaitsForAReparentingOfTheSameWebview) {
  Watchdog watchdog("the UI thread and a reparenting of the same web view");
  std::atomic<int> ui_operations{0};
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, pending_window("main")).value();
    // Keeps the loop going once "main" closed.
    (void)post_create_window(handle, pending_window("other", false)).value();
    const WebviewDispatcher& view = main.webview->dispatcher;
    auto use_view = [&] {
      EXPECT_TRUE(send_webview_zoom(view, 1.25).ok());
      EXPECT_EQ(error_of(ask_webview_size(view)), std::nullopt) << "answered at once";
      EXPECT_EQ(error_of(ask_webview_reparent(view, 41)), kMissing);
      ++ui_operations;
    };
    (void)send_window_listener(main.dispatcher, [&](const WindowNotice& notice) {
      if (std::holds_alternative<WindowNotice::CloseRequested>(notice.kind)) {
        use_view();
      }
    });
    std::atomic<bool> step_runs{false};
    ASSERT_TRUE(post_closure_to_ui_thread(handle, [&] {
                  step_runs.store(true);
                  ASSERT_TRUE(wait_until([&] { return view.window_id.reparent_under_way(); }));
                  use_view();
                  // The listener's call, inline.
                  (void)send_window_request(main.dispatcher, WindowRequest{WindowRequest::Close{}});
                }).ok());
    ASSERT_TRUE(wait_until([&] { return step_runs.load(); }));
    EXPECT_EQ(error_of(ask_webview_reparent(view, 40)), kMissing);
    EXPECT_EQ(ui_operations.load(), 2);
    EXPECT_EQ(view.window_id.window_id(), main.window_id);
  });
}

// Operations from other threads wait while a reparenting is under way and then address the
// window it left the web view in: the zoom reaches the web view in its new window.
TEST_F(Dispatchers, OtherThreadsWaitForAReparentingToSettle) {
  Watchdog watchdog("operations behind a reparenting");
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, pending_window("main")).value();
    CreatedWindow other = post_create_window(handle, pending_window("other", false)).value();
    const WebviewDispatcher& view = main.webview->dispatcher;
    std::atomic<bool> release{false};
    std::atomic<bool> moved{false};
    std::atomic<bool> zoom_posted{false};
    ASSERT_TRUE(post_closure_to_ui_thread(handle, [&] {
                  (void)wait_until([&] { return release.load(); });
                }).ok());
    std::thread reparenting([&] { moved.store(ask_webview_reparent(view, other.window_id).ok()); });
    ASSERT_TRUE(wait_until([&] { return view.window_id.reparent_under_way(); }));
    std::thread zooming([&] {
      (void)send_webview_zoom(view, 2.0);
      zoom_posted.store(true);
    });
    EXPECT_TRUE(wait_until([&] { return view.window_id.operations_waiting() == 1; }));
    EXPECT_FALSE(zoom_posted.load()) << "the zoom went out before the reparenting settled";
    release.store(true);
    reparenting.join();
    zooming.join();
    EXPECT_TRUE(moved.load());
    EXPECT_EQ(testing_support::webview_zoom(handle, other.window_id, view.webview_id), 2.0);
  });
}

// Two reparentings of one web view, one from a worker and one inline on the UI thread: the one
// that moved the web view last decides where the dispatcher addresses it, and that is where the
// table holds it. Either the UI thread's runs before the worker's request (which then finds the
// web view gone from the window it addressed, unless the UI thread's kept it in that window), or
// after it; then the worker takes its answer before, during or after the UI thread's, as the
// threads happen to run (the cell's own test fixes each of those orders). Either may ask for the
// window the web view is in, which moves it nowhere, or for a window that is gone.
enum class Into { Another, ItsWindow, AGoneWindow }; // its window: where it was when both began
enum class Lands { WhereItWas, WorkersWindow, UiThreadsWindow };

struct TwoReparentings {
  std::string name;
  bool ui_after_worker;
  Into worker_into;
  Into ui_into;
  Lands lands;
  bool worker_answered_ok;
  bool ui_answered_ok = true;
};

std::ostream& operator<<(std::ostream& out, const TwoReparentings& c) {
  return out << c.name;
}

class LastReparenting : public DispatchTest, public testing::WithParamInterface<TwoReparentings> {};

TEST_P(LastReparenting, Wins) {
  Watchdog watchdog("two reparentings");
  const TwoReparentings& c = GetParam();
  run_on_worker([&](const UiDispatchHandle& handle) {
    CreatedWindow main = post_create_window(handle, pending_window("main")).value();
    const std::uint32_t windows[] = {
        main.window_id, post_create_window(handle, pending_window("b", false)).value().window_id,
        post_create_window(handle, pending_window("c", false)).value().window_id};
    const CreatedWindow gone = post_create_window(handle, pending_window("gone", false)).value();
    ASSERT_TRUE(send_window_request(gone.dispatcher, WindowRequest{WindowRequest::Close{}}).ok());
    ASSERT_TRUE(wait_until([&] { return !exists(handle, gone.window_id); }));
    const WebviewDispatcher& view = main.webview->dispatcher;
    std::size_t where = 0; // each attempt starts where the last one left the web view
    for (int attempt = 0; attempt < (c.ui_after_worker ? 20 : 1); ++attempt) {
      SCOPED_TRACE(attempt);
      const std::uint32_t from = windows[where];
      auto target = [&](Into into, std::size_t another) {
        return into == Into::Another     ? windows[another]
               : into == Into::ItsWindow ? from
                                         : gone.window_id;
      };
      const std::uint32_t worker_to = target(c.worker_into, (where + 1) % 3);
      const std::uint32_t ui_to = target(c.ui_into, (where + 2) % 3);
      std::optional<Reply<void>> ui_answer;
      std::atomic<bool> ui_answered{false};
      auto ui_reparenting = [&] {
        ui_answer = ask_webview_reparent(view, ui_to);
        ui_answered.store(true);
      };
      ASSERT_TRUE(post_closure_to_ui_thread(handle, [&] {
                    // The worker's request waits behind this step once it is under way.
                    ASSERT_TRUE(wait_until([&] { return view.window_id.reparent_under_way(); }));
                    if (c.ui_after_worker) {
                      ASSERT_TRUE(defer_on_ui_thread(ui_reparenting));
                    } else {
                      ui_reparenting();
                    }
                  }).ok());
      Reply<void> worker_answer = ask_webview_reparent(view, worker_to);
      ASSERT_TRUE(wait_until([&] { return ui_answered.load(); }));
      EXPECT_EQ(error_of(worker_answer),
                c.worker_answered_ok ? std::nullopt : std::optional(kMissing));
      EXPECT_EQ(error_of(*ui_answer), c.ui_answered_ok ? std::nullopt : std::optional(kMissing));
      const std::uint32_t expected = c.lands == Lands::WorkersWindow     ? worker_to
                                     : c.lands == Lands::UiThreadsWindow ? ui_to
                                                                         : from;
      EXPECT_FALSE(view.window_id.reparent_under_way());
      EXPECT_EQ(view.window_id.window_id(), expected);
      ASSERT_TRUE(holds_webview(handle, expected, view.webview_id));
      // Any copy addresses it where it is: an ask is answered and a send reaches it.
      const WebviewDispatcher copy = view;
      EXPECT_EQ(error_of(ask_webview_size(copy)), std::nullopt) << "addressed where it is";
      const double zoom = 1.0 + 0.25 * attempt;
      EXPECT_TRUE(send_webview_zoom(copy, zoom).ok());
      EXPECT_EQ(testing_support::webview_zoom(handle, expected, view.webview_id), zoom);
      where = static_cast<std::size_t>(std::find(std::begin(windows), std::end(windows), expected) -
                                       std::begin(windows));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LastReparenting,
    testing::Values(
        TwoReparentings{"UiBeforeTheWorkersRequest", false, Into::Another, Into::Another,
                        Lands::UiThreadsWindow, false},
        TwoReparentings{"UiAfterTheWorkersRequest", true, Into::Another, Into::Another,
                        Lands::UiThreadsWindow, true},
        // Kept where it is, the web view is still where the worker's request finds it.
        TwoReparentings{"UiIntoItsWindowBeforeTheWorkersRequest", false, Into::Another,
                        Into::ItsWindow, Lands::WorkersWindow, true},
        // After the worker's request, the window it was in is another one: a real move back.
        TwoReparentings{"UiBackIntoItsWindowAfterTheWorkersRequest", true, Into::Another,
                        Into::ItsWindow, Lands::UiThreadsWindow, true},
        TwoReparentings{"WorkerIntoItsWindowUiBefore", false, Into::ItsWindow, Into::Another,
                        Lands::UiThreadsWindow, false},
        TwoReparentings{"WorkerIntoItsWindowUiAfter", true, Into::ItsWindow, Into::Another,
                        Lands::UiThreadsWindow, true},
        TwoReparentings{"BothIntoItsWindow", false, Into::ItsWindow, Into::ItsWindow,
                        Lands::WhereItWas, true},
        TwoReparentings{"UiIntoAGoneWindowBeforeTheWorkersRequest", false, Into::Another,
                        Into::AGoneWindow, Lands::WorkersWindow, true, false},
        TwoReparentings{"UiIntoAGoneWindowAfterTheWorkersRequest", true, Into::Another,
                        Into::AGoneWindow, Lands::WorkersWindow, true, false},
        TwoReparentings{"WorkerIntoAGoneWindowUiIntoItsWindow", false, Into::AGoneWindow,
                        Into::ItsWindow, Lands::WhereItWas, false}),
    [](const testing::TestParamInfo<TwoReparentings>& info) { return info.param.name; });

} // namespace
} // namespace runtime
