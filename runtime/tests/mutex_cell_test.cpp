// MutexCell under real threads: exclusion, the three ways a poisoned cell answers, and the
// non-blocking attempt that the UI thread uses on a cell it may already hold.
#include "runtime/mutex_cell.h"

#include "lib/fatal.h"
#include "lib/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace runtime {
namespace {

MutexCell<int> poisoned_cell() {
  MutexCell<int> cell(1);
  auto failing = sigmo::spawn_thread("poisoner", 0, [cell] {
    cell.with_lock([](int& v) {
      v = 2;
      sigmo::fatal("failure while holding the cell");
    });
  });
  EXPECT_TRUE(failing.ok());
  EXPECT_FALSE(failing->join().has_value());
  return cell;
}

TEST(MutexCell, HoldersExcludeEachOtherAndCopiesShareTheValue) {
  MutexCell<int> cell(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([copy = cell] {
      for (int i = 0; i < 10000; ++i) {
        copy.with_lock([](int& v) { ++v; }); // a torn increment would lose counts
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(cell.with_lock([](int& v) { return v; }), 40000);
}

TEST(MutexCell, AFatalErrorUnderTheHoldPoisonsIt) {
  MutexCell<int> cell = poisoned_cell();
  EXPECT_TRUE(cell.poisoned());

  // "If poisoned, unlock and stop": the caller is told, the function never runs, and the
  // mutex is free again afterwards.
  bool ran = false;
  auto told = cell.with_lock_unless_poisoned([&](int&) { ran = true; });
  ASSERT_FALSE(told.ok());
  EXPECT_FALSE(ran);
  auto attempt = cell.try_with_lock([&](int&) { ran = true; });
  ASSERT_FALSE(attempt.ok());
  EXPECT_EQ(attempt.error(), CellBusy::Poisoned);
  EXPECT_FALSE(ran);

  // A blocking holder fails fatally: a worker ends, and it does not hang on a held mutex.
  auto blocked =
      sigmo::spawn_thread("locker", 0, [cell] { return cell.with_lock([](int& v) { return v; }); });
  ASSERT_TRUE(blocked.ok());
  EXPECT_FALSE(blocked->join().has_value());
}

TEST(MutexCell, AFatalErrorAlreadyUnderWayDoesNotPoison) {
  MutexCell<int> cell(1);
  struct LockOnUnwind {
    MutexCell<int> cell;
    ~LockOnUnwind() {
      cell.with_lock([](int& v) { v = 3; });
    }
  };
  auto failing = sigmo::spawn_thread("unwinding", 0, [cell] {
    LockOnUnwind guard{cell};
    sigmo::fatal("failure before the hold");
  });
  ASSERT_TRUE(failing.ok());
  (void)failing->join();
  EXPECT_FALSE(cell.poisoned());
  EXPECT_EQ(cell.with_lock([](int& v) { return v; }), 3);
}

// The cell knows which thread holds it: an attempt from inside a hold is refused from that record
// (trying a mutex the thread owns is undefined), and a hold on another thread is not this one's.
TEST(MutexCell, AnAttemptFromInsideTheHoldIsRefusedInsteadOfWaiting) {
  MutexCell<int> cell(1);
  EXPECT_FALSE(cell.held_by_this_thread());
  cell.with_lock([&](int&) {
    EXPECT_TRUE(cell.held_by_this_thread());
    auto nested = cell.try_with_lock([](int&) {});
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error(), CellBusy::WouldBlock);
  });
  EXPECT_FALSE(cell.held_by_this_thread());
  EXPECT_TRUE(cell.try_with_lock([&](int& v) {
                    EXPECT_TRUE(cell.held_by_this_thread());
                    return v;
                  }).ok());

  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread other([&] {
    cell.with_lock([&](int&) {
      holding.store(true);
      while (!release.load()) {
        std::this_thread::yield();
      }
    });
  });
  while (!holding.load()) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(cell.held_by_this_thread());
  auto busy = cell.try_with_lock([](int&) {});
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), CellBusy::WouldBlock);
  release.store(true);
  other.join();
  EXPECT_FALSE(cell.held_by_this_thread());
}

TEST(MutexCellDeath, ABlockingHoldOfAPoisonedCellOnTheMainThreadExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MutexCell<int> cell = poisoned_cell();
        cell.with_lock([](int&) {});
      },
      testing::ExitedWithCode(101), ": called `Result::unwrap\\(\\)` on an `Err` value\n");
}

} // namespace
} // namespace runtime
