// Custom URL protocols: the framework's handler of one protocol, and the one-shot responder
// through which it answers one request.
#pragma once

#include "wendra/one_shot.h"

#include "lib/http.h"

#include <functional>
#include <string>
#include <utility>

namespace wendra {

using sigmo::HttpRequest;
using sigmo::HttpResponse;

// Answers one custom-protocol request exactly once. Move-only: a copy could answer twice.
//
// The runtime builds it from an "answer" callable, which serves the response, and a "dropped"
// callable, which runs when the responder is destroyed unanswered. `std::move(r)(response)`
// answers and consumes it; calling a consumed or moved-from responder aborts.
class ProtocolResponder {
public:
  template <class OnAnswer, class OnDropped>
  ProtocolResponder(OnAnswer on_answer, OnDropped on_dropped)
      : shot_(std::move(on_answer), std::move(on_dropped)) {}

  ProtocolResponder(ProtocolResponder&&) noexcept = default;
  ProtocolResponder& operator=(ProtocolResponder&&) noexcept = default;

  void operator()(HttpResponse response) && {
    shot_.answer(std::move(response), "ProtocolResponder");
  }

  // False once answered or moved from.
  bool is_pending() const { return shot_.is_pending(); }

private:
  detail::OneShot<HttpResponse> shot_;
};

// The framework's handler of one custom protocol, called with the web view's label, the
// request and its responder. Runs on a worker thread of its own per request, several at once;
// it answers exactly once, from any thread, before or after it returns, and never lets an
// exception out.
using ProtocolHandler = std::function<void(std::string label, HttpRequest, ProtocolResponder)>;

} // namespace wendra
