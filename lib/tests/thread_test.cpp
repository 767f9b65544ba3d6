#include "lib/thread.h"

#include "lib/fatal.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <memory>
#include <string>

namespace sigmo {
namespace {

constexpr std::size_t mib = 1024 * 1024;

template <class F> auto spawn_or_fail(std::string name, std::size_t stack_size, F body) {
  auto spawned = spawn_thread(std::move(name), stack_size, std::move(body));
  if (!spawned.ok())
    ADD_FAILURE() << "spawn_thread: " << spawned.error();
  return std::move(spawned).value();
}

TEST(SpawnThread, BodyRunsAsANamedWorkerAndAnswersItsValue) {
  auto handle = spawn_or_fail("generated wendra context creation", 0, [] {
    return std::string(current_thread_name()) +
           (current_thread_role() == ThreadRole::Worker ? " as worker" : " in another role");
  });
  EXPECT_EQ(handle.join(), "generated wendra context creation as worker");
}

TEST(SpawnThread, MoveOnlyBodiesAndValuesAndVoidBodies) {
  auto owned = std::make_unique<int>(41);
  auto handle = spawn_or_fail("move-only", 0, [owned = std::move(owned)]() mutable {
    ++*owned;
    return std::move(owned);
  });
  auto value = handle.join();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(**value, 42);

  bool ran = false;
  auto void_handle = spawn_or_fail("void", 0, [&] { ran = true; });
  EXPECT_EQ(void_handle.join(), std::optional<Unit>(Unit{}));
  EXPECT_TRUE(ran);
}

std::size_t own_stack_size() {
  pthread_attr_t attributes;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  return size;
}

TEST(SpawnThread, ThreadGetsTheStackSizeAskedFor) {
  for (const std::size_t asked : {256 * 1024 * std::size_t{1}, 8 * mib, 32 * mib}) {
    auto handle = spawn_or_fail("stack", asked, own_stack_size);
    const std::size_t got = handle.join().value_or(0);
    EXPECT_GE(got, asked) << asked;
    EXPECT_LT(got, asked + mib) << asked;
  }
}

// Uses about `bytes` of stack in 64 KiB frames.
std::size_t use_stack(std::size_t bytes) {
  volatile char frame[64 * 1024];
  frame[0] = 1;
  frame[sizeof frame - 1] = 1;
  if (bytes <= sizeof frame)
    return frame[0];
  return frame[sizeof frame - 1] + use_stack(bytes - sizeof frame);
}

TEST(SpawnThread, EightMebibyteStackIsUsable) {
  auto handle = spawn_or_fail("deep", 8 * mib, [] { return use_stack(7 * mib); });
  EXPECT_EQ(handle.join(), std::optional<std::size_t>(7 * mib / (64 * 1024)));
}

TEST(SpawnThread, FailureAnswersTheSystemsReason) {
  auto spawned = spawn_thread("tiny", 1, [] { return 0; });
  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.error(), "Invalid argument");
}

TEST(SpawnThread, DroppedHandleLetsTheThreadRunToItsEnd) {
  std::promise<void> release;
  std::promise<int> finished;
  {
    auto handle = spawn_or_fail("detached", 0, [&] {
      release.get_future().wait();
      finished.set_value(5);
    });
  }
  release.set_value();
  EXPECT_EQ(finished.get_future().get(), 5);
}

// Records what a lock guard would see: whether a fatal error began while it was held.
struct GuardProbe {
  bool* failing_at_release;
  bool failing_at_take = fatal_error_under_way();
  ~GuardProbe() { *failing_at_release = !failing_at_take && fatal_error_under_way(); }
};

TEST(SpawnThread, WorkerFatalErrorEndsOnlyItsThreadAfterUnwinding) {
  bool poisoned = false;
  bool went_on = false;
  testing::internal::CaptureStderr();
  auto handle = spawn_or_fail("request worker", 0, [&] {
    GuardProbe guard{&poisoned};
    fatal("no way on");
    went_on = true;
    return 1;
  });
  const std::optional<int> value = handle.join();
  const std::string report = testing::internal::GetCapturedStderr();

  EXPECT_EQ(value, std::nullopt);
  EXPECT_TRUE(poisoned) << "the guard's destructor ran and saw the fatal error";
  EXPECT_FALSE(went_on);
  EXPECT_FALSE(fatal_error_under_way()) << "the flag belongs to the failing thread";
  EXPECT_NE(report.find("thread 'request worker' failed at "), std::string::npos) << report;
  EXPECT_NE(report.find(": no way on\n"), std::string::npos) << report;
}

TEST(SpawnThread, StandardCatchAllOfExceptionsDoesNotStopAFatalError) {
  bool caught = false;
  testing::internal::CaptureStderr();
  auto handle = spawn_or_fail("catcher", 0, [&] {
    try {
      fatal("through std::exception handlers");
    } catch (const std::exception&) {
      caught = true;
    }
    return 1;
  });
  EXPECT_EQ(handle.join(), std::nullopt);
  static_cast<void>(testing::internal::GetCapturedStderr());
  EXPECT_FALSE(caught);
}

} // namespace
} // namespace sigmo
