// ThreadSafeCell under real threads: writer preference, nested reads, non-blocking attempts and
// poisoning.
#include "runtime/lib/shared_state.h"
#include "runtime/thread_safe_cell.h"

#include "lib/fatal.h"
#include "lib/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Waits, at most a few seconds, until the cell's lock shows the state asked for.
bool wait_for_lock_state(const ThreadSafeCell<int>& cell,
                         const std::function<bool(const CellLockState&)>& wanted) {
  // Polls every millisecond and answers false after five seconds instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!wanted(cell.lock_state())) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// While this thread holds a read, the writer waits, and a reader arriving later queues behind the
// writer instead of joining the hold. Reads nested on this thread, blocking or attempted, still
// pass, since waiting there would deadlock against the writer. The order then shows the writer
// going before the late reader, which sees 1.
TEST(ThreadSafeCell, WaitingWriterGoesBeforeLaterReadersButNotBeforeNestedReads) {
  ThreadSafeCell<int> cell(0);
  std::mutex order_mutex;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard guard(order_mutex);
    order.push_back(std::move(what));
  };
  std::thread writer;
  std::thread late_reader;

  cell.with_read([&](const int&) {
    writer = std::thread([&] { cell.with_write([&](int& v) { v = 1, note("writer"); }); });
    EXPECT_TRUE(
        wait_for_lock_state(cell, [](const CellLockState& s) { return s.writers_waiting == 1; }));
    late_reader = std::thread([&] {
      cell.with_read([&](const int& v) { note("late reader saw " + std::to_string(v)); });
    });
    // The late reader must queue behind the waiting writer before this hold ends; a lock that
    // let it in would show it among the readers instead.
    EXPECT_TRUE(wait_for_lock_state(cell, [](const CellLockState& s) {
      return s.readers_waiting == 1;
    })) << "the late reader did not wait";
    // This thread already reads the cell: a nested read passes the waiting writer.
    cell.with_read([&](const int&) { note("nested read"); });
    EXPECT_EQ(cell.try_with_read([](const int&) { return 1; }).value_or(0), 1)
        << "a nested attempt passes too";
    note("first reader done");
  });
  writer.join();
  late_reader.join();
  EXPECT_THAT(order, testing::ElementsAre("nested read", "first reader done", "writer",
                                          "late reader saw 1"));
  // Once every thread has ended, the lock is back to its default state: no holders and no waiters.
  EXPECT_EQ(cell.lock_state(), CellLockState{});
}

// Attempts answer WouldBlock where a blocking call would wait. A read hold lets another thread
// read but not write. A write hold refuses other threads' reads, and the writing thread's own
// nested read as well. A successful attempt returns the callback's result, here 5 * 2.
TEST(ThreadSafeCell, AttemptsAnswerBusyInsteadOfWaiting) {
  ThreadSafeCell<int> cell(5);
  cell.with_read([&](const int&) {
    std::thread other([&] {
      EXPECT_TRUE(cell.try_with_read([](const int& v) { return v; }).ok()) << "readers share";
      auto write = cell.try_with_write([](int&) {});
      ASSERT_FALSE(write.ok());
      EXPECT_EQ(write.error(), CellBusy::WouldBlock);
    });
    other.join();
  });
  cell.with_write([&](int&) {
    std::thread other([&] {
      auto read = cell.try_with_read([](const int&) {});
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), CellBusy::WouldBlock);
    });
    other.join();
    auto nested = cell.try_with_read([](const int&) {});
    EXPECT_FALSE(nested.ok()) << "the writing thread cannot read its own write hold";
  });
  EXPECT_EQ(cell.try_with_write([](int& v) { return v * 2; }).value(), 10);
}

// The thread's lambda holds a copy of the cell, and the poisoning shows on the original, so copies
// share one lock and value. The fatal error ends only the worker, whose join yields no value, and
// the lock is handed back.
TEST(ThreadSafeCell, FatalErrorUnderWriteHoldPoisonsTheCell) {
  ThreadSafeCell<int> cell(1);
  auto failing = sigmo::spawn_thread("poisoner", 0, [cell] {
    cell.with_write([](int& v) {
      v = 2;
      sigmo::fatal("failure while writing");
    });
  });
  ASSERT_TRUE(failing.ok());
  EXPECT_FALSE(failing->join().has_value());
  EXPECT_TRUE(cell.poisoned());

  EXPECT_EQ(cell.lock_state(), CellLockState{}) << "the failing writer gave the lock back";

  // Attempts report it and go on, giving the lock back; a poisoned cell answers `Poisoned`
  // whether or not it is held, so only the lock's own state shows the hand-back.
  auto write = cell.try_with_write([](int&) {});
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error(), CellBusy::Poisoned);
  EXPECT_EQ(cell.lock_state(), CellLockState{});
  auto read = cell.try_with_read([](const int&) {});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), CellBusy::Poisoned);
  EXPECT_EQ(cell.lock_state(), CellLockState{});
  // A blocking read ends the reading worker only, and its hold goes with it.
  auto reader = sigmo::spawn_thread(
      "reader", 0, [cell] { return cell.with_read([](const int& v) { return v; }); });
  ASSERT_TRUE(reader.ok());
  EXPECT_FALSE(reader->join().has_value());
  EXPECT_EQ(cell.lock_state(), CellLockState{});
  EXPECT_TRUE(cell.poisoned());
}

// On the main thread the same blocking read ends the process with code 101 and the unwrap message.
TEST(ThreadSafeCellDeath, BlockingReadOfPoisonedCellOnTheMainThreadExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ThreadSafeCell<int> cell(1);
        auto failing = sigmo::spawn_thread("poisoner", 0, [cell] {
          cell.with_write([](int&) { sigmo::fatal("failure while writing"); });
        });
        (void)failing->join();
        cell.with_read([](const int&) {});
      },
      testing::ExitedWithCode(101),
      "thread_safe_cell.h.*with_read.*: called `Result::unwrap\\(\\)` on an `Err` value\n");
}

// A fatal error during a read hold leaves the cell unpoisoned, so a later write attempt succeeds.
TEST(ThreadSafeCell, ReadOnlyHoldsNeverPoison) {
  ThreadSafeCell<int> cell(1);
  auto failing = sigmo::spawn_thread("reader", 0, [cell] {
    cell.with_read([](const int&) { sigmo::fatal("failure while reading"); });
  });
  (void)failing->join();
  EXPECT_FALSE(cell.poisoned());
  EXPECT_TRUE(cell.try_with_write([](int&) {}).ok());
}

// The copy of the state draws from the same counters. Half the threads use the copy and half the
// original, yet the 8000 draws after the first (0) sort to exactly 1 through 8000, so none is
// repeated or skipped. The webview counter is separate and still starts at 0.
TEST(IdCounter, ConcurrentDrawsAreDistinctAndConsecutive) {
  SharedRuntimeState state;
  SharedRuntimeState copy = state;
  EXPECT_EQ(state.next_window_id.draw(), 0u);
  std::vector<std::uint32_t> drawn(8000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const IdCounter& counter = t % 2 == 0 ? state.next_window_id : copy.next_window_id;
      for (int i = 0; i < 1000; ++i) {
        drawn[t * 1000 + i] = counter.draw();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::sort(drawn.begin(), drawn.end());
  for (std::uint32_t i = 0; i < drawn.size(); ++i) {
    ASSERT_EQ(drawn[i], i + 1);
  }
  EXPECT_EQ(state.next_webview_id.draw(), 0u) << "each counter counts on its own";
}

} // namespace
} // namespace runtime
