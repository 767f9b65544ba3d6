/*
 * Each test builds a sender/receiver pair with make_channel or make_reply_channel and checks send,
 * recv and try_recv: delivery order, move-only values, disconnection once the last sender or the
 * receiver is gone, and recv blocking until a value or a hang-up arrives from another thread.
 */
#include "lib/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sigmo {
namespace {

TEST(Channel, DeliversValuesInOrderAndTheFirstIsReadFirst) {
  auto [tx, rx] = make_reply_channel<std::string>();
  EXPECT_TRUE(tx.send("first"));
  EXPECT_TRUE(tx.send("second"));

  EXPECT_EQ(rx.recv().value(), "first");
  EXPECT_EQ(rx.try_recv().value(), "second");
  // The answer is Empty, not Disconnected, because tx is still alive: try_recv tells a drained
  // queue apart from a dead channel.
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
}

TEST(Channel, CarriesMoveOnlyValues) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>();
  EXPECT_TRUE(tx.send(std::make_unique<int>(7)));
  EXPECT_TRUE(tx.send(std::make_unique<int>(8)));
  EXPECT_EQ(*rx.recv().value(), 7);
  EXPECT_EQ(*rx.try_recv().value(), 8);
}

TEST(Channel, DisconnectsOnlyWhenTheLastSenderIsGone) {
  auto [tx, rx] = make_reply_channel<bool>();
  {
    ReplySender<bool> copy = tx;
    ReplySender<bool> moved = std::move(tx); // the moved-from sender counts for nothing
    EXPECT_FALSE(tx.send(true));
    // Only the moved-from tx fails to send, while copy and moved keep the channel open, so the
    // receiver sees Empty.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    EXPECT_TRUE(copy.send(true));
  }
  // A value sent before the hang-up is still delivered, then the channel reports disconnection.
  EXPECT_EQ(rx.recv().value(), true);
  // Once the queue is drained and no sender is left, recv returns Disconnected instead of
  // blocking.
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

TEST(Channel, SendToAGoneReceiverFailsAndDestroysTheValue) {
  auto [tx, rx] = make_channel<std::shared_ptr<int>>();
  auto queued = std::make_shared<int>(1);
  auto refused = std::make_shared<int>(2);
  ASSERT_TRUE(tx.send(queued));
  EXPECT_TRUE(tx.is_connected());

  { auto gone = std::move(rx); }

  EXPECT_FALSE(tx.is_connected());
  EXPECT_FALSE(tx.send(refused));
  // Neither the undelivered value nor the refused one is kept anywhere.
  EXPECT_EQ(queued.use_count(), 1);
  // A use_count of 1 means only these locals own the values: dropping the receiver destroyed the
  // queued copy, and the refused send kept no copy.
  EXPECT_EQ(refused.use_count(), 1);
}

TEST(Channel, RecvWaitsForAValueFromAnotherThread) {
  auto [tx, rx] = make_reply_channel<int>();
  std::thread answerer([tx = std::move(tx)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.send(42);
  });
  EXPECT_EQ(rx.recv().value(), 42);
  answerer.join();
}

TEST(Channel, RecvWakesWhenTheLastSenderHangsUpElsewhere) {
  auto [tx, rx] = make_reply_channel<int>();
  std::thread dropper([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto gone = std::move(tx);
  });
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
  dropper.join();
}

TEST(Channel, SendersOnSeveralThreadsLoseNothingAndKeepTheirOwnOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([tx = tx, t] {
      for (int i = 0; i < kPerThread; ++i)
        tx.send({t, i});
    });
  { auto original = std::move(tx); }

  std::vector<int> next(kThreads, 0);
  int received = 0;
  for (auto item = rx.recv(); item.ok(); item = rx.recv()) {
    auto [t, i] = *item;
    // Values from different threads may interleave freely; next[t] is the index expected next from
    // thread t, so any reordering within one thread fails here.
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
    ++received;
  }
  for (auto& s : senders)
    s.join();
  EXPECT_EQ(received, kThreads * kPerThread);
}

TEST(Channel, SendersCompareEqualWhenTheyFeedTheSameChannel) {
  auto [a, rx_a] = make_reply_channel<int>();
  auto [b, rx_b] = make_reply_channel<int>();
  ReplySender<int> copy = a;
  EXPECT_EQ(copy, a);
  EXPECT_NE(a, b);
}

} // namespace
} // namespace sigmo
