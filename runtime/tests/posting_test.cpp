// Posting to the UI thread and blocking answers, through the simulated engine in this process.
#include "engine_fixture.h"

#include "runtime/cef_impl/dispatcher.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/lib/app_events.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/thread_identity.h"

#include "cef_sim/control.h"
#include "lib/thread.h"

#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace runtime {
namespace {

using testing_support::EngineTest;
using wendra::RuntimeError;

// A request answered on the UI thread with the asking thread's number plus one.
Reply<int> ask_plus_one(const UiDispatchHandle& handle, int value, bool* ran_on_ui = nullptr) {
  // ask_ui_thread hands the factory a reply sender, and the factory wraps it in a closure message.
  // The closure holds its own copy of the sender and answers value + 1, so the asker's result
  // depends only on that send.
  return ask_ui_thread<int>(handle, [&](sigmo::ReplySender<Reply<int>> reply) {
    return UiMessage{UiMessage::RunClosure{[reply, value, ran_on_ui] {
      // The flag is written on the thread that runs the closure; the asking thread reads it only
      // after ask_ui_thread has returned its answer.
      if (ran_on_ui != nullptr) {
        *ran_on_ui = cef_sim::is_ui_thread();
      }
      (void)reply.send(value + 1);
    }}};
  });
}

class Posting : public EngineTest {};

// On the UI thread, posting and asking run the work inline: ran is already true on return, the
// answer needs no waiting and no task is left queued.
TEST_F(Posting, OnTheUiThreadTheWorkRunsInsideTheCall) {
  CefRuntime runtime = init_cef_runtime(start_args());
  run(std::move(runtime), [](const UiDispatchHandle& handle) {
    bool ran = false;
    EXPECT_TRUE(post_closure_to_ui_thread(handle, [&ran] { ran = true; }).ok());
    EXPECT_TRUE(ran);
    EXPECT_EQ(ask_plus_one(handle, 1).value(), 2) << "answered without waiting";
    EXPECT_EQ(cef_sim::pending_ui_tasks(), 0u);
  });
}

TEST_F(Posting, FromOtherThreadsBlockingAnswersComeFromTheUiThread) {
  CefRuntime runtime = init_cef_runtime(start_args());
  std::vector<Reply<int>> answers;
  std::vector<int> on_ui(4, 0); // not vector<bool>: its bits share words across threads
  std::vector<std::thread> askers;
  std::atomic<int> done{0};
  run(
      std::move(runtime),
      [&](const UiDispatchHandle& handle) {
        // Every slot starts as an error, so an asker that never stored its reply fails the ok
        // check.
        answers.assign(4, sigmo::Err{RuntimeError::other("unanswered")});
        for (int i = 0; i < 4; ++i) {
          // The handle is captured by value so that each asker keeps its own copy after the run
          // callback's parameter has gone.
          askers.emplace_back([&, i, handle] {
            bool ran_on_ui = false;
            answers[i] = ask_plus_one(handle, i * 10, &ran_on_ui);
            on_ui[i] = ran_on_ui;
            ++done;
          });
        }
      },
      0, [&] { return done.load() == 4; });
  // The askers are joined after run returns; each had already stored its answer before raising
  // done.
  for (auto& asker : askers) {
    asker.join();
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(answers[i].ok()) << i;
    EXPECT_EQ(answers[i].value(), i * 10 + 1);
    EXPECT_TRUE(on_ui[i]);
  }
}

TEST_F(Posting, ReplySenderDroppedUnansweredGivesFailedToReceiveMessage) {
  CefRuntime runtime = init_cef_runtime(start_args());
  Reply<int> answer = sigmo::Err{RuntimeError::other("unset")};
  std::thread asker;
  std::atomic<bool> done{false};
  run(
      std::move(runtime),
      [&](const UiDispatchHandle& handle) {
        asker = std::thread([&, handle] {
          // The closure captures the only sender and drops it without sending; once the closure is
          // destroyed, the asker's wait ends with an error instead of a value.
          answer = ask_ui_thread<int>(handle, [](sigmo::ReplySender<Reply<int>> reply) {
            return UiMessage{UiMessage::RunClosure{[reply] {}}}; // drops the sender unanswered
          });
          done = true;
        });
      },
      0, [&] { return done.load(); });
  asker.join();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), RuntimeError::failed_to_receive_message());
}

TEST_F(Posting, RefusedPostReportsFailedToSendAndDestroysTheMessageUnrun) {
  CefRuntime runtime = init_cef_runtime(start_args());
  run(std::move(runtime), [](const UiDispatchHandle& handle) {
    // The post is made from another thread, because on the UI thread the closure would run inline
    // and never reach the refused post.
    std::thread other([&] {
      auto owned = std::make_shared<int>(1);
      std::weak_ptr<int> watch = owned;
      bool ran = false;
      // The simulated engine refuses the next post only, so the ask below needs its own refusal.
      cef_sim::refuse_posts(1);
      auto posted =
          post_closure_to_ui_thread(handle, [owned = std::move(owned), &ran] { ran = true; });
      ASSERT_FALSE(posted.ok());
      EXPECT_EQ(posted.error(), RuntimeError::failed_to_send_message());
      // The message was destroyed with its task, which dropped the closure and with it the only
      // strong owner of the int.
      EXPECT_TRUE(watch.expired()) << "the message was destroyed with its task";
      EXPECT_FALSE(ran);

      cef_sim::refuse_posts(1);
      // A refused ask returns failed_to_send_message at once instead of blocking for a reply that
      // cannot come.
      auto asked = ask_plus_one(handle, 1);
      ASSERT_FALSE(asked.ok());
      EXPECT_EQ(asked.error(), RuntimeError::failed_to_send_message());
    });
    other.join();
  });
}

TEST_F(Posting, PutOffNoticeIsDeliveredOnTheUiThreadAndKeepsItsReplyOpenUntilReleased) {
  CefRuntime runtime = init_cef_runtime(start_args());
  // Static so that the capture-less delivery lambda can reach it; it is cleared first because a
  // static keeps its contents between runs.
  static std::vector<std::uint32_t> delivered;
  delivered.clear();
  // first is the sender, moved into the notice; second is the receiver the test keeps.
  auto channel = sigmo::make_reply_channel<bool>();
  sigmo::ReplyReceiver<bool>& answers = channel.second;
  run(
      std::move(runtime),
      [&](const UiDispatchHandle& handle) {
        wendra::WindowNotice notice{wendra::WindowNotice::CloseRequested{std::move(channel.first)}};
        EXPECT_TRUE(post_notice_task(
            4, handle.state.windows, handle.state.app_event_callback, notice,
            [](std::uint32_t window_id, const ThreadSafeCell<WindowTable>&,
               const ThreadSafeCell<AppEventCallback>&, wendra::WindowNotice copy) {
              // The delivery gets the window id it was posted with and its own copy of the notice,
              // whose sender answers the close request.
              delivered.push_back(window_id);
              auto& close = std::get<wendra::WindowNotice::CloseRequested>(copy.kind);
              EXPECT_TRUE(close.reply.send(true));
            }));
      },
      0, [] { return !delivered.empty(); });
  EXPECT_THAT(delivered, testing::ElementsAre(4u));
  EXPECT_TRUE(answers.try_recv().ok());
  // After the single answer, the channel reports Disconnected because the copy holding a sender
  // and the posted notice were both gone once the run ended.
  EXPECT_EQ(answers.try_recv().error(), sigmo::TryRecvError::Disconnected)
      << "every sender went with the task and the notices";
}

TEST_F(Posting, UiThreadWorkCalledFromAWorkerEndsThatWorkerUndone) {
  CefRuntime runtime = init_cef_runtime(start_args());
  const SharedRuntimeState& state = runtime.handle.state;
  bool ran = false;
  // Each case is a UI-thread-only call made from a worker thread.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"dispatch",
       [&] { dispatch_ui_message(state, {UiMessage::RunClosure{[&] { ran = true; }}}); }},
      {"exit handshake", [&] { run_exit_handshake(state, 1); }},
      {"put-off notice",
       [&] {
         (void)post_notice_task(0, state.windows, state.app_event_callback,
                                wendra::WindowNotice{wendra::WindowNotice::Focus{true}},
                                [](std::uint32_t, const ThreadSafeCell<WindowTable>&,
                                   const ThreadSafeCell<AppEventCallback>&,
                                   wendra::WindowNotice) { ADD_FAILURE() << "delivered"; });
       }},
  };
  for (const auto& [name, call] : cases) {
    auto worker = sigmo::spawn_thread("worker", 0, call);
    ASSERT_TRUE(worker.ok());
    // A join with no value means the worker ended before its call returned, so none of the three
    // calls did its work.
    EXPECT_FALSE(worker->join().has_value()) << name << " ran off the UI thread";
  }
  EXPECT_FALSE(ran);
  // Nothing was queued for the UI thread by the refused calls.
  EXPECT_EQ(cef_sim::pending_ui_tasks(), 0u);
  // The runtime runs only after the workers, so the events list shows what the run itself
  // produced.
  run(std::move(runtime));
  EXPECT_THAT(events, testing::ElementsAre(4u, 6u, 1u, 0u)) << "only the run's own exit was asked";
}

// A task runner of the test's own that keeps what is posted to it, so that a test can run one
// task twice, as an engine that misbehaved would.
struct KeptTasks {
  // The vector sits behind a shared pointer, so the test's KeptTasks and the runner's payload
  // refer to one list of tasks.
  std::shared_ptr<std::vector<EngineRef<cef_task_t>>> tasks =
      std::make_shared<std::vector<EngineRef<cef_task_t>>>();
};

EngineRef<cef_task_runner_t> keeping_task_runner(const KeptTasks& kept) {
  cef_task_runner_t slots{};
  slots.post_task = [](cef_task_runner_t* self, cef_task_t* task) noexcept {
    // Adopting the task reference keeps each task alive after the post returns, so the test can
    // execute it more than once; answering 1 reports the post as accepted.
    payload_of<KeptTasks>(self).tasks->push_back(EngineRef<cef_task_t>::adopt(task));
    return 1;
  };
  return EngineRef<cef_task_runner_t>::adopt(make_handler(slots, kept));
}

TEST(PostedTask, SecondExecutionFindsTheMessageTakenAndDoesNothing) {
  cef_sim::reset();
  // This thread is made the UI thread, but the handle below names another identity, so posts go
  // through the task runner instead of running inline.
  set_ui_thread_identity(current_thread_identity());
  SharedRuntimeState state;
  std::vector<std::size_t> delivered;
  state.app_event_callback.with_write([&](AppEventCallback& callback) {
    callback = [&](wendra::RunLoopEvent event) { delivered.push_back(event.tag()); };
  });
  KeptTasks kept;
  // Posted "from another thread": the handle names a UI thread that is not this one.
  UiDispatchHandle handle{state, current_thread_identity() + 1000000,
                          UiTaskRunnerSlot(keeping_task_runner(kept))};
  const std::pair<const char*, std::function<UiMessage()>> cases[] = {
      {"exit request", [] { return UiMessage{UiMessage::ExitRequest{3}}; }},
      {"application event", [] { return UiMessage{UiMessage::AppEvent{wendra::UserEvent{7}}}; }},
  };
  for (const auto& [name, make_message] : cases) {
    delivered.clear();
    kept.tasks->clear();
    ASSERT_TRUE(post_to_ui_thread(handle, make_message()).ok()) << name;
    ASSERT_EQ(kept.tasks->size(), 1u) << name;
    cef_task_t* task = kept.tasks->front().get();
    // The first execution takes the message out of the task and delivers it.
    task->execute(task);
    const std::vector<std::size_t> first = delivered;
    EXPECT_FALSE(first.empty()) << name;
    // The second execution finds the message already taken and must add nothing to delivered.
    task->execute(task);
    EXPECT_EQ(delivered, first) << name << ": the second execution ran the request again";
  }
  // Teardown drops the kept tasks, the runner, the callback and the UI identity, so the
  // handler-block count and the ledger below can reach zero.
  kept.tasks->clear();
  handle.ui_task_runner.with_write([](EngineRef<cef_task_runner_t>& runner) { runner.reset(); });
  state.app_event_callback.with_write([](AppEventCallback& callback) { callback = {}; });
  set_ui_thread_identity(0);
  EXPECT_EQ(runtime::live_handler_blocks.load(), 0);
  EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
}

class PostingDeath : public EngineTest {
protected:
  void SetUp() override {
    // The threadsafe style runs the death test in a freshly started process, since this test
    // starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineTest::SetUp();
  }
};

// An exception must not unwind into the engine's frames: it ends the process at the task's
// entry, as a fatal error inside an engine callback does.
TEST_F(PostingDeath, ExceptionFromAPostedClosureAbortsAtTheTaskEntry) {
  // The closure is posted from another thread so that it is queued; pump then runs it as a task,
  // and the exception must abort there with SIGABRT.
  EXPECT_EXIT(
      {
        CefRuntime runtime = init_cef_runtime(start_args());
        std::thread poster([&] {
          (void)post_closure_to_ui_thread(runtime.handle,
                                          [] { throw std::runtime_error("framework failure"); });
        });
        poster.join();
        cef_sim::pump();
      },
      testing::KilledBySignal(SIGABRT), "");
}

} // namespace
} // namespace runtime
