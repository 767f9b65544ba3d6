// The run loop, application events, the exit handshake and the shutdown, through the simulated
// engine in this process.
#include "engine_fixture.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/lib/app_events.h"
#include "runtime/lib/posting.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>

#include <any>
#include <optional>
#include <thread>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing_support::EngineTest;
using wendra::RunLoopEvent;

// Values of event.tag() that the handlers and the expected sequences below compare against: kExit
// 0, kExitAsked 1, kEngineReady 4, kIdle 6, kUser 8.
constexpr std::size_t kExit = 0, kExitAsked = 1, kEngineReady = 4, kIdle = 6, kUser = 8;

// Wraps an int in a UserPayload; the handlers read it back with std::any_cast<int>, which throws
// std::bad_any_cast if the payload holds any other type.
RunLoopEvent user(int value) {
  return RunLoopEvent{RunLoopEvent::UserPayload{value}};
}

class RunLoop : public EngineTest {};

// Traced: user(1) waits behind EngineReady; the first Idle raises 2 and 3, which arrive after that
// handler call returns; the second Idle posts an exit that is never answered, so ExitAsked and
// then Exit end the run.
TEST_F(RunLoop, EventsQueuedBeforeTheLoopOrWhileTheHandlerRunsArriveInOrderOnePerPass) {
  CefRuntime runtime = init_cef_runtime(start_args());
  // Raised before the loop: waits in the channel behind the engine's readiness.
  deliver_app_event(runtime.handle.state, user(1));
  std::vector<int> users;
  int idles_seen = 0;
  // Copied before the runtime is moved into run_event_loop, so the handler still reaches the
  // shared state through this copy.
  UiDispatchHandle handle = runtime.handle;
  run_event_loop(std::move(runtime), [&](RunLoopEvent event) {
    events.push_back(event.tag());
    if (auto* payload = std::get_if<RunLoopEvent::UserPayload>(&event.kind)) {
      users.push_back(std::any_cast<int>(payload->value));
    }
    // Only the first Idle raises more events; later Idles skip this because idles_seen is already
    // past 1.
    if (event.tag() == kIdle && ++idles_seen == 1) {
      // Raised from inside the handler: delivered only after this call returns.
      deliver_app_event(handle.state, user(2));
      deliver_app_event(handle.state, user(3));
      // Still one: deliver_app_event queued user(2) and user(3) and did not call this handler
      // again from inside itself.
      EXPECT_TRUE(users.size() == 1);
    }
    // Posted from the handler, which runs on the UI thread; the handler does not answer the ask,
    // so the loop moves straight to Exit.
    if (event.tag() == kIdle && idles_seen == 2) {
      (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
    }
  });
  EXPECT_THAT(users, ElementsAre(1, 2, 3));
  EXPECT_THAT(events,
              ElementsAre(kEngineReady, kUser, kIdle, kUser, kUser, kIdle, kExitAsked, kExit));
}

// The first ask is answered and the loop keeps running; the second goes unanswered, so the run
// ends, and Exit comes only after cef_shutdown has been called.
TEST_F(RunLoop, AnsweredExitAskKeepsRunningAndTheUnansweredOneEndsAfterShutdown) {
  CefRuntime runtime = init_cef_runtime(start_args());
  UiDispatchHandle handle = runtime.handle;
  int idles = 0;
  int asks = 0;
  std::vector<bool> shut_down_at_exit;
  // Joined only after run_event_loop returns; destroying a joinable std::thread calls
  // std::terminate.
  std::vector<std::thread> posters;
  // Posted from another thread, each request runs in engine work, while the handler is free.
  auto request_exit = [&](std::int32_t code) {
    // handle and code are captured by value because the thread can outlive this call of
    // request_exit.
    posters.emplace_back([handle, code] {
      EXPECT_TRUE(post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{code}}).ok());
    });
  };
  std::int32_t code = run_event_loop(std::move(runtime), [&](RunLoopEvent event) {
    events.push_back(event.tag());
    if (event.tag() == kIdle && ++idles == 1) {
      request_exit(5);
    }
    if (auto* ask = std::get_if<RunLoopEvent::ExitAsked>(&event.kind)) {
      // Answering the first ask with reply.send cancels that exit; a second request with code 3 is
      // then posted from another thread.
      if (++asks == 1) {
        EXPECT_EQ(ask->code, std::optional<std::int32_t>(5));
        EXPECT_TRUE(ask->reply.send(sigmo::Unit{}));
        request_exit(3);
      } else {
        // Left unanswered: once the handler returns, the loop goes on to shut down with this code.
        EXPECT_EQ(ask->code, std::optional<std::int32_t>(3));
      }
    }
    if (event.tag() == kExit) {
      // Records whether the simulated engine had already logged a cef_shutdown call when Exit
      // arrived.
      shut_down_at_exit.push_back(!cef_sim::calls("cef_shutdown").empty());
    }
  });
  for (auto& poster : posters) {
    poster.join();
  }
  EXPECT_EQ(asks, 2);
  EXPECT_THAT(shut_down_at_exit, ElementsAre(true)) << "exactly one Exit, after the shutdown";
  EXPECT_EQ(code, 3) << "the request's code is the run's exit code";
}

TEST_F(RunLoop, ExitAskedWhileTheHandlerRunsWaitsAndTheLoopThenEnds) {
  CefRuntime runtime = init_cef_runtime(start_args());
  std::optional<std::int32_t> asked_code;
  UiDispatchHandle handle = runtime.handle;
  std::int32_t code = run_event_loop(std::move(runtime), [&](RunLoopEvent event) {
    events.push_back(event.tag());
    if (event.tag() == kIdle && !asked_code) {
      // On the UI thread the request runs inline, inside this handler call.
      EXPECT_TRUE(post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{7}}).ok());
      // -1 only marks the request as posted so that later Idles do not post again; the ExitAsked
      // event then overwrites it with 7.
      asked_code = -1;
    }
    if (auto* ask = std::get_if<RunLoopEvent::ExitAsked>(&event.kind)) {
      asked_code = ask->code;
      (void)ask->reply.send(sigmo::Unit{}); // too late: the answer goes nowhere
    }
  });
  EXPECT_EQ(asked_code, std::optional<std::int32_t>(7));
  // No Idle between ExitAsked and Exit: the reply sent inside the handler came too late to keep
  // the loop running.
  EXPECT_THAT(events, ElementsAre(kEngineReady, kIdle, kExitAsked, kExit));
  EXPECT_EQ(code, 7);
}

// The first queued Exit ends the loop, so the second Exit and user(9) are never dispatched.
TEST_F(RunLoop, FirstQueuedExitEndsTheLoopAndDropsWhatFollows) {
  CefRuntime runtime = init_cef_runtime(start_args());
  UiDispatchHandle handle = runtime.handle;
  run_event_loop(std::move(runtime), [&](RunLoopEvent event) {
    events.push_back(event.tag());
    if (event.tag() == kIdle) {
      deliver_app_event(handle.state, RunLoopEvent{RunLoopEvent::Exit{}});
      deliver_app_event(handle.state, RunLoopEvent{RunLoopEvent::Exit{}});
      deliver_app_event(handle.state, user(9));
    }
  });
  EXPECT_THAT(events, ElementsAre(kEngineReady, kIdle, kExit));
}

TEST_F(RunLoop, ExitQueuedDuringEngineWorkStillGetsThatPasssIdle) {
  CefRuntime runtime = init_cef_runtime(start_args());
  UiDispatchHandle handle = runtime.handle;
  bool exit_queued = false;
  // Counts the Idles reported after the closure has queued Exit; exactly one is expected.
  int idles_after_exit_queued = 0;
  std::thread poster;
  run_event_loop(std::move(runtime), [&](RunLoopEvent event) {
    events.push_back(event.tag());
    if (event.tag() == kIdle && exit_queued) {
      ++idles_after_exit_queued;
    }
    // The poster is not joinable until it is first started, so only one thread is ever launched.
    if (event.tag() == kIdle && !poster.joinable()) {
      // Posted from another thread, the closure runs inside the engine work of a later pass.
      poster = std::thread([handle, &exit_queued] {
        EXPECT_TRUE(post_closure_to_ui_thread(handle, [handle, &exit_queued] {
                      deliver_app_event(handle.state, RunLoopEvent{RunLoopEvent::Exit{}});
                      exit_queued = true;
                    }).ok());
      });
    }
  });
  poster.join();
  EXPECT_EQ(idles_after_exit_queued, 1) << "that pass reports its idle, and no pass follows";
  ASSERT_GE(events.size(), 2u);
  EXPECT_THAT(std::vector<std::size_t>(events.end() - 2, events.end()), ElementsAre(kIdle, kExit));
}

// With nothing queued and no engine work, the loop sleeps: its next pass comes only when the
// engine's delayed pump request falls due, and that pass does the engine's work.
TEST_F(RunLoop, IdleLoopSleepsUntilTheEnginesDelayedPumpRequest) {
  CefRuntime runtime = init_cef_runtime(start_args());
  UiDispatchHandle handle = runtime.handle;
  std::thread engine_thread;
  // Snapshots of the simulated engine's count of loop-work calls; their difference shows how many
  // passes did engine work between the two Idles.
  std::uint64_t work_at_first_idle = 0;
  std::uint64_t work_at_second_idle = 0;
  int idles = 0;
  run_event_loop(std::move(runtime), [&](RunLoopEvent event) {
    events.push_back(event.tag());
    if (event.tag() != kIdle) {
      return;
    }
    if (++idles == 1) {
      work_at_first_idle = cef_sim::loop_work_calls();
      // From a thread other than the UI thread, the simulated engine asks for a delayed pump with
      // a delay of 40.
      engine_thread = std::thread([] { cef_sim::request_pump(40); });
    } else if (idles == 2) {
      work_at_second_idle = cef_sim::loop_work_calls();
      (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
    }
  });
  engine_thread.join();
  ASSERT_GE(events.size(), 4u);
  EXPECT_THAT(std::vector<std::size_t>(events.begin(), events.begin() + 4),
              ElementsAre(kEngineReady, kIdle, kIdle, kExitAsked))
      << "no pass between the first idle and the engine's request";
  // Exactly one work call in between: the pass that the delayed pump request woke.
  EXPECT_EQ(work_at_second_idle, work_at_first_idle + 1);
}

// The window table holds an engine browser at exit; the shutdown must release it before the engine
// goes, or the ledger notes a ReleasedAfterShutdown.
TEST_F(RunLoop, ShutdownReleasesWhatTheRuntimeHoldsBeforeTheEngineGoes) {
  CefRuntime runtime = init_cef_runtime(start_args());
  UiDispatchHandle kept = runtime.handle;
  // A window still open at exit, holding an engine object.
  cef_browser_t* browser = testing_support::make_window_browser(runtime.handle.state, 0);
  runtime.handle.state.windows.with_write([browser](WindowTable& table) {
    WindowEntry entry;
    entry.label = "main";
    entry.webviews.emplace_back();
    // Adopted rather than shared, and the test never releases it, so the table's entry holds the
    // reference that the shutdown must drop.
    entry.webviews.back().kind = ChildBrowser{EngineRef<cef_browser_t>::adopt(browser)};
    entry.webviews.back().browser_id_cell =
        ThreadSafeCell<std::int32_t>(browser->get_identifier(browser));
    table.emplace(0u, std::move(entry));
  });
  // run() returns the exit code; 0 here.
  EXPECT_EQ(run(std::move(runtime)), 0);
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Note::ReleasedAfterShutdown), 0u);

  // A handle the framework kept longer posts nothing to an engine that is gone.
  const std::size_t calls_before = cef_sim::calls().size();
  bool ran = false;
  // Posted from another thread, where a post would go through the engine's queue, which no longer
  // exists after the run.
  std::thread other([&] {
    auto posted = post_closure_to_ui_thread(kept, [&ran] { ran = true; });
    // ASSERT_FALSE inside the thread returns only from this lambda, not from the test.
    ASSERT_FALSE(posted.ok());
    EXPECT_EQ(posted.error(), wendra::RuntimeError::failed_to_send_message());
  });
  other.join();
  EXPECT_FALSE(ran);
  // The refused post made no call to the simulated engine.
  EXPECT_EQ(cef_sim::calls().size(), calls_before);
  // The shutdown emptied the window table that the kept handle still shares.
  EXPECT_TRUE(kept.state.windows.with_read([](const WindowTable& t) { return t.empty(); }));
}

} // namespace
} // namespace runtime
