/*
 * Tests how threads are classed as main, worker or engine callback, how their names are kept and
 * cut for the system, and how fatal ends the process: the main thread exits with 101 without
 * running exit handlers, an engine callback or a raw worker aborts with SIGABRT, and the exit code
 * stays 101 when standard error cannot be written.
 */
#include "lib/fatal.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace sigmo {
namespace {

TEST(ThreadRole, InitialThreadIsMainOthersAreWorkers) {
  EXPECT_EQ(current_thread_role(), ThreadRole::Main);
  EXPECT_EQ(current_thread_name(), "main");
  ThreadRole other = ThreadRole::Main;
  std::thread([&] { other = current_thread_role(); }).join();
  EXPECT_EQ(other, ThreadRole::Worker);
}

TEST(ThreadRole, EngineCallbackScopeNestsAndRestores) {
  EXPECT_EQ(EngineCallbackScope::depth(), 0);
  {
    EngineCallbackScope outer;
    EXPECT_EQ(current_thread_role(), ThreadRole::EngineCallback);
    {
      EngineCallbackScope inner;
      EXPECT_EQ(current_thread_role(), ThreadRole::EngineCallback);
      EXPECT_EQ(EngineCallbackScope::depth(), 2);
      int other_thread = -1;
      std::thread([&] { other_thread = EngineCallbackScope::depth(); }).join();
      EXPECT_EQ(other_thread, 0) << "the depth is the calling thread's";
    }
    EXPECT_EQ(current_thread_role(), ThreadRole::EngineCallback);
    EXPECT_EQ(EngineCallbackScope::depth(), 1);
  }
  // Leaving the outermost scope puts the role back to Main, so the scope restores what the thread
  // was rather than leaving Worker.
  EXPECT_EQ(current_thread_role(), ThreadRole::Main);
  EXPECT_EQ(EngineCallbackScope::depth(), 0);
}

TEST(ThreadName, KeepsTheWholeNameAndGivesTheSystemAValidCut) {
  std::string own;
  char system[16] = {};
  std::thread([&] {
    // 14 ASCII bytes, then a two-byte character across the 15-byte limit.
    set_current_thread_name("configuration-\xC3\xA9-thread");
    own = current_thread_name();
    // The system keeps at most 15 bytes plus NUL, and a cut at 15 would split the two-byte
    // character, so the system name stops at 14 bytes while current_thread_name keeps the whole
    // string.
    pthread_getname_np(pthread_self(), system, sizeof system);
  }).join();
  EXPECT_EQ(own, "configuration-\xC3\xA9-thread");
  EXPECT_STREQ(system, "configuration-");
}

// Ends with another code if the process ran its exit handlers, which a fatal error must not do
// while other threads may still use what they tear down.
void fail_on_main_thread() {
  // Had fatal run exit handlers, this handler would end the process with 7, so seeing 101 shows
  // they were skipped.
  std::atexit([] { ::_exit(7); });
  fatal("main thread gives up");
}

TEST(FatalDeathTest, MainThreadExitsWith101WithoutExitHandlers) {
  // The threadsafe style re-runs the test binary for each death test instead of forking a process
  // that other threads may already have touched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fail_on_main_thread(), testing::ExitedWithCode(101),
              "thread 'main' failed at .*fatal_test.cpp:[0-9]+ .*: main thread gives up\n");
}

TEST(FatalDeathTest, EngineCallbackAbortsOnAnyThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EngineCallbackScope scope;
        fatal("callback on the main thread");
      },
      testing::KilledBySignal(SIGABRT), "callback on the main thread");
  EXPECT_EXIT(std::thread([] {
                EngineCallbackScope scope;
                fatal("callback on another thread");
              }).join(),
              testing::KilledBySignal(SIGABRT), "callback on another thread");
}

TEST(FatalDeathTest, WorkerThatNothingWouldCatchAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nothing catches fatal on a plain std::thread, so it aborts; the message still names the thread
  // and the source place.
  EXPECT_EXIT(std::thread([] { fatal("raw thread"); }).join(), testing::KilledBySignal(SIGABRT),
              "thread '.*' failed at .*: raw thread");
}

void fail_without_stderr() {
  ::close(STDERR_FILENO);
  fatal("nobody reads this");
}

// The reading end is closed: a plain write would die of SIGPIPE instead of exiting with 101.
void fail_into_a_broken_pipe() {
  int ends[2];
  if (::pipe(ends) != 0)
    ::_exit(2);
  ::close(ends[0]);
  ::dup2(ends[1], STDERR_FILENO);
  fatal("nobody reads this either");
}

TEST(FatalDeathTest, ExitCodeIsTheSameWithoutAStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 101 holds even when the message cannot be written, and the expected output is empty
  // because nothing can be read.
  EXPECT_EXIT(fail_without_stderr(), testing::ExitedWithCode(101), "");
  EXPECT_EXIT(fail_into_a_broken_pipe(), testing::ExitedWithCode(101), "");
}

} // namespace
} // namespace sigmo
