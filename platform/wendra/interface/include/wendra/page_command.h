// Page commands: a call the page made through the framework's page interface, the one-shot reply
// that answers it, and the application's handler of such calls.
#pragma once

#include "wendra/one_shot.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace wendra {

struct InvokeResolved {
  nlohmann::json value;
};
struct InvokeRejected {
  std::string message;
};
using InvokeAnswer = std::variant<InvokeResolved, InvokeRejected>;

// Answers one page command exactly once. Move-only. The framework builds it from an "answer"
// callable taking an `InvokeAnswer` and a "dropped" callable: destroyed unanswered, the reply
// tells the framework, which then answers the page itself. Using a consumed or moved-from reply
// aborts.
class InvokeReply {
public:
  template <class OnAnswer, class OnDropped>
  InvokeReply(OnAnswer on_answer, OnDropped on_dropped)
      : shot_(std::move(on_answer), std::move(on_dropped)) {}

  InvokeReply(InvokeReply&&) noexcept = default;
  InvokeReply& operator=(InvokeReply&&) noexcept = default;

  void resolve(nlohmann::json value) && {
    shot_.answer(InvokeResolved{std::move(value)}, "InvokeReply");
  }
  void reject(std::string message) && {
    shot_.answer(InvokeRejected{std::move(message)}, "InvokeReply");
  }

  // False once answered or moved from.
  bool is_pending() const { return shot_.is_pending(); }

private:
  detail::OneShot<InvokeAnswer> shot_;
};

struct InvokeCall {
  std::string name;
  nlohmann::json args;
  InvokeReply reply;
};

// The application's handler of page commands: answers whether it handled the call. Called on the
// framework's command workers, several at once. A handler that answers false leaves `reply`
// untouched, for the framework to answer.
using PageCommandHandler = std::function<bool(InvokeCall&)>;

} // namespace wendra
