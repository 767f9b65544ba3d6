// The machinery behind the framework's one-shot answer objects (`ProtocolResponder`,
// `InvokeReply`): a move-only holder of two callables, "answer" and "dropped". Consuming it runs
// "answer" once; destroying it unanswered runs "dropped" once. Using it a second time is a
// programming error and aborts, in every build type, since a lost or doubled answer would leave
// a page waiting for ever or answer it twice.
//
// Not thread-safe by itself: the one owner may move it to any thread and answer there.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

namespace wendra::detail {

[[noreturn]] inline void one_shot_misused(const char* what) {
  std::fprintf(stderr, "%s used after it was consumed\n", what);
  std::fflush(stderr);
  std::abort();
}

template <class Answer> class OneShot {
public:
  OneShot() = default;

  template <class OnAnswer, class OnDropped>
  requires std::is_invocable_v<OnAnswer&, Answer> && std::is_invocable_v<OnDropped&>
  OneShot(OnAnswer on_answer, OnDropped on_dropped)
      : callbacks_(std::make_unique<Holder<OnAnswer, OnDropped>>(std::move(on_answer),
                                                                 std::move(on_dropped))) {}

  OneShot(OneShot&&) noexcept = default;
  OneShot& operator=(OneShot&& other) noexcept {
    if (this != &other) {
      drop();
      callbacks_ = std::move(other.callbacks_);
    }
    return *this;
  }

  ~OneShot() { drop(); }

  bool is_pending() const { return callbacks_ != nullptr; }

  // `what` names the owner type in the abort message.
  void answer(Answer value, const char* what) {
    if (!callbacks_)
      one_shot_misused(what);
    // Taken out first, so the holder is consumed even if the answer runs code that destroys us.
    auto callbacks = std::move(callbacks_);
    callbacks->answer(std::move(value));
  }

private:
  struct Callbacks {
    virtual ~Callbacks() = default;
    virtual void answer(Answer value) = 0;
    virtual void dropped() = 0;
  };

  template <class OnAnswer, class OnDropped> struct Holder final : Callbacks {
    Holder(OnAnswer a, OnDropped d) : on_answer(std::move(a)), on_dropped(std::move(d)) {}
    void answer(Answer value) override { on_answer(std::move(value)); }
    void dropped() override { on_dropped(); }
    OnAnswer on_answer;
    OnDropped on_dropped;
  };

  void drop() {
    if (auto callbacks = std::move(callbacks_))
      callbacks->dropped();
  }

  std::unique_ptr<Callbacks> callbacks_;
};

} // namespace wendra::detail
