/*
 * Checks the UI message loop, task posting and task runners of the simulated engine. LoopTest
 * initializes the engine with its TestApp before each test, and in TearDown shuts it down if still
 * running and requires the app and its browser process handler to hold no references. settings()
 * is the hook ExternalPumpTest overrides to turn on the external message pump. Tests post
 * TestTasks, drive the loop with cef_sim::pump and then read each task's runs, refs and thread;
 * every task handed to the engine must end at refs 0, whether it ran or not.
 */
#include "c_caller.h"
#include "fixture.h"

#include <chrono>
#include <future>
#include <memory>

namespace cef_test {
namespace {

using cef_sim::Finding;
using cef_sim::Note;

class LoopTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // settings() is virtual and called here, after construction, so a derived fixture's override
    // is used.
    ASSERT_EQ(initialize(app, settings()), 1);
  }
  void TearDown() override {
    // Some tests shut down themselves; without the check shutdown would run twice.
    if (running) {
      shutdown();
    }
    // Checked before EngineTest::TearDown, whose reset would forget the engine's side.
    EXPECT_EQ(app.refs, 0);
    EXPECT_EQ(app.handler.refs, 0);
    EngineTest::TearDown();
  }
  virtual cef_settings_t settings() { return default_settings(); }

  TestApp app;
};

TEST_F(LoopTest, LoopWorkRunsExactlyTheTasksQueuedAtItsStart) {
  std::vector<int> order;
  TestTask later([&] { order.push_back(3); });
  TestTask first([&] {
    order.push_back(1);
    // Posted while the loop work is running, so it is not part of this call's batch.
    cef_post_task(TID_UI, later.give()); // waits for the next call
  });
  TestTask second([&] { order.push_back(2); });
  ASSERT_EQ(cef_post_task(TID_UI, first.give()), 1);
  ASSERT_EQ(cef_post_task(TID_UI, second.give()), 1);
  EXPECT_EQ(order, std::vector<int>{}); // queued, never inline

  cef_sim::pump();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // One pump runs only the two tasks queued at its start; `later` is left pending.
  EXPECT_EQ(cef_sim::pending_ui_tasks(), 1u);
  cef_sim::pump();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  for (TestTask* task : {&first, &second, &later}) {
    EXPECT_EQ(task->runs, 1);
    EXPECT_EQ(task->refs, 0);
  }
}

TEST_F(LoopTest, ASelfPostingTaskRunsOncePerCall) {
  TestTask task;
  task.body = [&] { cef_post_task(TID_UI, task.give()); };
  cef_post_task(TID_UI, task.give());
  // Each pump runs the task once and the task reposts itself, so five calls give five runs.
  cef_sim::pump(5);
  EXPECT_EQ(task.runs, 5);
  EXPECT_EQ(cef_sim::loop_work_calls(), 5u);
  // With the body cleared, the last queued copy runs without reposting, giving its reference back.
  task.body = nullptr;
  cef_sim::pump();
  EXPECT_EQ(task.refs, 0);
}

TEST_F(LoopTest, LoopWorkNeverWaits) {
  auto start = std::chrono::steady_clock::now();
  // A thousand calls on an empty queue must finish within a second.
  cef_sim::pump(1000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(LoopTest, NestedLoopWorkRunsNothing) {
  cef_sim::allow(Finding::NestedLoopWork);
  TestTask queued;
  // The nested call is reported and runs nothing; `queued` runs in the outer call.
  TestTask nesting([] { cef_do_message_loop_work(); });
  cef_post_task(TID_UI, nesting.give());
  cef_post_task(TID_UI, queued.give());
  cef_sim::pump();
  EXPECT_EQ(cef_sim::ledger().count(Finding::NestedLoopWork), 1u);
  EXPECT_EQ(queued.runs, 1); // by the outer call, not the nested one
}

TEST_F(LoopTest, LoopWorkChecksThreadAndPhase) {
  cef_sim::allow(Finding::WrongThread);
  cef_sim::allow(Finding::UseAfterShutdown);
  TestTask task;
  cef_post_task(TID_UI, task.give());
  // From a thread that is not the UI thread the call is a WrongThread finding and runs nothing.
  std::thread([] { cef_do_message_loop_work(); }).join();
  EXPECT_EQ(task.runs, 0);
  shutdown();
  cef_do_message_loop_work();
  EXPECT_EQ(task.runs, 0);
  // Shutdown releases the still-queued task unrun; the call after it is the UseAfterShutdown
  // finding.
  EXPECT_EQ(task.refs, 0); // released unrun by the shutdown
  cef_sim::Ledger book = cef_sim::ledger();
  EXPECT_EQ(book.count(Finding::WrongThread), 1u);
  EXPECT_EQ(book.count(Finding::UseAfterShutdown), 1u);
}

TEST_F(LoopTest, ManyPostersEachTaskOnceOnTheUiThreadInEachPostersOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 300;
  std::vector<std::unique_ptr<TestTask>> tasks;
  // Only the UI thread touches `ran`, so no lock guards it.
  std::vector<std::pair<int, int>> ran; // (poster, index), touched on the UI thread only
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      tasks.push_back(std::make_unique<TestTask>([&ran, t, i] { ran.emplace_back(t, i); }));
    }
  }
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&tasks, t] {
      for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(cef_post_task(TID_UI, tasks[t * kPerThread + i]->give()), 1);
      }
    });
  }
  // The loop is pumped while posters are still posting; they are joined only after all 2400 tasks
  // ran.
  ASSERT_TRUE(cef_sim::pump_until([&] { return ran.size() == kThreads * kPerThread; }));
  for (auto& poster : posters) {
    poster.join();
  }
  std::vector<int> next(kThreads, 0);
  // `next` holds each poster's next expected index, so any reordering within one poster fails.
  for (auto [t, i] : ran) {
    EXPECT_EQ(i, next[t]++) << "poster " << t;
  }
  for (const auto& task : tasks) {
    EXPECT_EQ(task->runs, 1);
    EXPECT_EQ(task->refs, 0);
    EXPECT_EQ(task->ran_on, std::this_thread::get_id());
  }
}

TEST_F(LoopTest, RefusedPostsReleaseTheTaskUnrun) {
  cef_sim::allow(Finding::BadArgument);
  TestTask wrong_thread;
  EXPECT_EQ(post_task_from_c(7, wrong_thread.give()), 0);
  // The post from C and the null task are the two BadArgument findings.
  EXPECT_EQ(cef_post_task(TID_UI, nullptr), 0);

  cef_task_runner_t* runner = cef_task_runner_get_for_current_thread();
  ASSERT_NE(runner, nullptr);
  // The next two posts are refused without a finding; both tasks are released unrun.
  cef_sim::refuse_posts(2);
  TestTask refused_a, refused_b;
  EXPECT_EQ(cef_post_task(TID_UI, refused_a.give()), 0);
  EXPECT_EQ(runner->post_task(runner, refused_b.give()), 0);
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 2u);

  shutdown();
  TestTask after_a, after_b;
  EXPECT_EQ(cef_post_task(TID_UI, after_a.give()), 0);
  EXPECT_EQ(runner->post_task(runner, after_b.give()), 0);
  // After shutdown both kinds of post answer 0 and are noted as PostRefused.
  EXPECT_EQ(cef_sim::ledger().count(Note::PostRefused), 2u);
  runner->base.release(&runner->base); // runners stay valid for release

  for (TestTask* task : {&wrong_thread, &refused_a, &refused_b, &after_a, &after_b}) {
    EXPECT_EQ(task->runs, 0);
    EXPECT_EQ(task->refs, 0);
  }
}

TEST_F(LoopTest, PostsBeforeInitializeAreRefused) {
  shutdown();
  // With the engine reset, the test is back before any initialize.
  cef_sim::reset();
  TestTask task;
  EXPECT_EQ(cef_post_task(TID_UI, task.give()), 0);
  EXPECT_EQ(task.refs, 0);
  EXPECT_EQ(cef_sim::ledger().count(Note::PostRefused), 1u);
  EXPECT_EQ(cef_task_runner_get_for_current_thread(), nullptr);
}

TEST_F(LoopTest, TaskRunnersBelongToTheirThread) {
  cef_task_runner_t* ui = cef_task_runner_get_for_current_thread();
  ASSERT_NE(ui, nullptr);
  cef_task_runner_t* io = nullptr;
  cef_task_runner_t* other = ui;
  ASSERT_TRUE(cef_sim::run_on_io_thread([&] { io = cef_task_runner_get_for_current_thread(); }));
  // A plain thread has no runner, so `other` is overwritten with nullptr.
  std::thread([&] { other = cef_task_runner_get_for_current_thread(); }).join();
  ASSERT_NE(io, nullptr);
  EXPECT_NE(io, ui);
  EXPECT_EQ(other, nullptr);

  std::atomic<bool> on_io{false};
  TestTask io_task([&] { on_io = cef_sim::is_io_thread(); });
  TestTask ui_task;
  EXPECT_EQ(io->post_task(io, io_task.give()), 1);
  EXPECT_EQ(ui->post_task(ui, ui_task.give()), 1);
  // Pumping until both references return shows each task ran and was released.
  ASSERT_TRUE(cef_sim::pump_until([&] { return io_task.refs == 0 && ui_task.refs == 0; }));
  EXPECT_TRUE(on_io);
  EXPECT_EQ(ui_task.ran_on, std::this_thread::get_id());

  // The next request for a runner fails and answers nullptr.
  cef_sim::fail_task_runner();
  EXPECT_EQ(cef_task_runner_get_for_current_thread(), nullptr);
  for (cef_task_runner_t* runner : {ui, io}) {
    runner->base.release(&runner->base);
  }
}

TEST_F(LoopTest, ShutdownReleasesQueuedIoTasksUnrun) {
  std::promise<void> started;
  std::promise<void> go;
  std::shared_future<void> go_future = go.get_future().share();
  // The blocker holds the IO thread until `go`, so `queued` waits behind it.
  TestTask blocker([&] {
    started.set_value();
    go_future.wait();
  });
  TestTask queued;
  cef_task_runner_t* io = nullptr;
  cef_sim::run_on_io_thread([&] { io = cef_task_runner_get_for_current_thread(); });
  io->post_task(io, blocker.give());
  started.get_future().wait();
  io->post_task(io, queued.give());
  // `go` is set 50 ms later, while shutdown waits for the running blocker.
  std::thread release_later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    go.set_value();
  });
  shutdown(); // waits for the running task, drops the queued one
  release_later.join();
  EXPECT_EQ(blocker.runs, 1);
  EXPECT_EQ(queued.runs, 0);
  EXPECT_EQ(queued.refs, 0);
  // After shutdown nothing runs on the IO thread any more.
  EXPECT_FALSE(cef_sim::run_on_io_thread([] {}));
  io->base.release(&io->base);
}

TEST_F(LoopTest, ClearedRunnerSlotIsEmpty) {
  cef_task_runner_t* ui = cef_task_runner_get_for_current_thread();
  ASSERT_TRUE(cef_sim::clear_slot(ui, offsetof(cef_task_runner_t, post_task)));
  EXPECT_EQ(ui->post_task, nullptr);
  ui->base.release(&ui->base);
}

TEST_F(LoopTest, WithoutAnExternalPumpNothingIsScheduled) {
  TestTask task;
  cef_post_task(TID_UI, task.give());
  cef_sim::pump();
  // Without the external pump setting the handler is never asked for work.
  EXPECT_EQ(app.handler.pump_requests, 0);
}

class ExternalPumpTest : public LoopTest {
protected:
  cef_settings_t settings() override {
    cef_settings_t s = default_settings();
    // Turns on the pump requests sent to the browser process handler.
    s.external_message_pump = 1;
    return s;
  }
};

TEST_F(ExternalPumpTest, EachAcceptedUiPostSchedulesWorkOnThePostingThread) {
  TestTask here, there, refused;
  cef_post_task(TID_UI, here.give());
  std::thread::id poster;
  std::thread([&] {
    poster = std::this_thread::get_id();
    cef_post_task(TID_UI, there.give());
  }).join();
  cef_sim::refuse_posts();
  // A refused post schedules nothing, so two requests are recorded: one from this thread, one from
  // the poster's.
  cef_post_task(TID_UI, refused.give());
  {
    std::lock_guard lock(app.handler.mutex);
    EXPECT_EQ(app.handler.pump_threads,
              (std::vector<std::thread::id>{std::this_thread::get_id(), poster}));
  }
  cef_sim::pump();
  EXPECT_EQ(app.handler.pump_requests, 2);
}

TEST_F(ExternalPumpTest, RequestPumpAsksWithItsDelay) {
  cef_sim::request_pump(25);
  TestTask task;
  cef_post_task(TID_UI, task.give());
  {
    std::lock_guard lock(app.handler.mutex);
    // The explicit request carries its delay of 25; the post asks with 0.
    EXPECT_EQ(app.handler.pump_delays, (std::vector<int64_t>{25, 0}));
  }
  cef_sim::pump();
}

// A pump request running on another thread when cef_shutdown starts ends before it returns,
// and none starts afterwards.
TEST_F(ExternalPumpTest, NoPumpRequestRunsAfterShutdownReturned) {
  std::atomic<bool> entered{false};
  std::atomic<bool> shut_down{false};
  std::atomic<int> after_shutdown{0};
  // The pump request sleeps 200 ms; it counts itself late if shutdown had already returned when it
  // ended.
  app.handler.inside_pump = [&] {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    after_shutdown += shut_down ? 1 : 0;
  };
  TestTask task;
  std::thread poster([&] { cef_post_task(TID_UI, task.give()); });
  while (!entered) {
    std::this_thread::yield();
  }
  shutdown();
  shut_down = true;
  poster.join();
  EXPECT_EQ(after_shutdown, 0);
  // After shutdown this request reaches no handler, so the count stays at the one from the post.
  cef_sim::request_pump(0);
  EXPECT_EQ(app.handler.pump_requests, 1);
}

} // namespace
} // namespace cef_test
