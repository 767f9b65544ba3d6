// A first-in first-out channel of values between threads: any number of senders, one receiver.
//
// It carries the answer of a request that crosses to the UI thread (a reply channel: the asking
// thread holds the receiver, the sender travels inside the request) and the runtime's stream of
// application events. The channel is unbounded, so a send never waits.
//
// Threads: senders and the receiver may each live on any thread. One mutex per channel guards
// the queue and the two liveness facts (how many senders exist, whether the receiver exists);
// it is never held while a value is destroyed, so a value whose destructor touches another
// channel (an event that carries a reply sender) cannot deadlock.
#pragma once

#include "lib/result.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace sigmo {

// Why a blocking receive gave no value: every sender is gone and the queue is empty.
enum class RecvError { Disconnected };

// Why a non-blocking receive gave no value.
enum class TryRecvError { Empty, Disconnected };

namespace channel_detail {

template <class T> struct State {
  std::mutex mutex;
  std::condition_variable value_or_hangup;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

} // namespace channel_detail

template <class T> class ChannelReceiver;

// The sending end. Copies are further senders of the same channel; the receiver sees the
// channel disconnected once the last of them is destroyed. A moved-from sender is empty: it
// counts for nothing and its sends answer false.
template <class T> class ChannelSender {
public:
  ChannelSender() = default;

  ChannelSender(const ChannelSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  ChannelSender(ChannelSender&& other) noexcept : state_(std::move(other.state_)) {}

  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }

  ~ChannelSender() { hang_up(); }

  // Queues the value. Answers false, and destroys the value, when the receiver is gone or this
  // sender is empty.
  bool send(T value) const {
    if (!state_)
      return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive)
        return false;
      state_->queue.push_back(std::move(value));
    }
    state_->value_or_hangup.notify_one();
    return true;
  }

  // Whether the receiver still exists; a later send may still fail.
  bool is_connected() const {
    if (!state_)
      return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  // Two senders are equal when they feed the same channel (or are both empty).
  friend bool operator==(const ChannelSender& a, const ChannelSender& b) {
    return a.state_ == b.state_;
  }

private:
  friend class ChannelReceiver<T>;
  template <class U> friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();

  explicit ChannelSender(std::shared_ptr<channel_detail::State<T>> state)
      : state_(std::move(state)) {}

  void hang_up() {
    if (!state_)
      return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last)
      state_->value_or_hangup.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

// The receiving end: move-only, one per channel. Destroying it makes later sends fail and
// destroys every value still queued, undelivered.
template <class T> class ChannelReceiver {
public:
  ChannelReceiver() = default;
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;

  ~ChannelReceiver() { close(); }

  // Waits, without a time limit, for the next value; answers Disconnected once the queue is
  // empty and every sender is gone.
  Result<T, RecvError> recv() {
    if (!state_)
      return Err{RecvError::Disconnected};
    std::unique_lock lock(state_->mutex);
    state_->value_or_hangup.wait(lock,
                                 [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty())
      return Err{RecvError::Disconnected};
    return pop_front();
  }

  // Answers the next value if one is queued, without waiting.
  Result<T, TryRecvError> try_recv() {
    if (!state_)
      return Err{TryRecvError::Disconnected};
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty())
      return Err{state_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty};
    return pop_front();
  }

private:
  template <class U> friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();

  explicit ChannelReceiver(std::shared_ptr<channel_detail::State<T>> state)
      : state_(std::move(state)) {}

  // Caller holds the mutex and has seen the queue non-empty.
  T pop_front() {
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  void close() {
    if (!state_)
      return;
    std::deque<T> undelivered;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      undelivered.swap(state_->queue);
    }
    state_.reset();
    // `undelivered` is destroyed here, outside the lock.
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T> std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

// A reply channel is the same channel; the names say what the asking side uses it for. Whoever
// answers sends one value; the asking side reads the first and ignores the rest.
template <class T> using ReplySender = ChannelSender<T>;
template <class T> using ReplyReceiver = ChannelReceiver<T>;

template <class T> std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel() {
  return make_channel<T>();
}

} // namespace sigmo
