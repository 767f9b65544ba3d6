/*
 * Tests the one-shot answer objects. A ProtocolResponder or an InvokeReply is built from an answer
 * callable and a dropped callable, which here count into a Tally, so each test can check how many
 * times each side ran. Covered: answering once, dropping once on destruction or on being assigned
 * over, answering from another thread after the handler returned, a handler that declines a
 * command, and aborting on a second use.
 */
#include "wendra/page_command.h"
#include "wendra/protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wendra {
namespace {

// Counts what a responder or reply did with its two callables.
struct Tally {
  int answers = 0;
  int drops = 0;
  std::optional<sigmo::HttpResponse> response;
  std::optional<InvokeAnswer> invoke_answer;
};

// Both lambdas capture the tally by reference, so the tally must outlive the responder and any
// thread the responder moves to.
ProtocolResponder responder_for(Tally& tally) {
  return ProtocolResponder(
      [&tally](sigmo::HttpResponse response) {
        ++tally.answers;
        tally.response = std::move(response);
      },
      [&tally] { ++tally.drops; });
}

InvokeReply reply_for(Tally& tally) {
  return InvokeReply(
      [&tally](InvokeAnswer answer) {
        ++tally.answers;
        tally.invoke_answer = std::move(answer);
      },
      [&tally] { ++tally.drops; });
}

sigmo::HttpResponse not_found() {
  sigmo::HttpResponse response;
  response.status = sigmo::StatusCode::from(404).value();
  return response;
}

TEST(ProtocolResponder, AnswersOnceAndIsThenConsumed) {
  Tally tally;
  {
    ProtocolResponder responder = responder_for(tally);
    ASSERT_TRUE(responder.is_pending());
    // operator() is &&-qualified, so the call needs std::move; the responder then lives to the end
    // of the block, which lets the drop count show that destroying an answered responder runs
    // nothing.
    std::move(responder)(not_found());
    EXPECT_FALSE(responder.is_pending());
  }
  EXPECT_EQ(tally.answers, 1);
  EXPECT_EQ(tally.drops, 0); // an answered responder is not "dropped" on destruction
  ASSERT_TRUE(tally.response.has_value());
  EXPECT_EQ(tally.response->status.value(), 404);
}

TEST(ProtocolResponder, DestroyedUnansweredRunsDroppedExactlyOnce) {
  Tally tally;
  {
    ProtocolResponder first = responder_for(tally);
    ProtocolResponder second = std::move(first); // the moved-from one holds nothing
  }
  // One drop in all: second is destroyed while still pending and adds one, and the moved-from
  // first adds none.
  EXPECT_EQ(tally.drops, 1);
  EXPECT_EQ(tally.answers, 0);

  // Assigning over a pending responder drops the one it replaces.
  Tally replaced;
  Tally kept;
  {
    ProtocolResponder target = responder_for(replaced);
    // The replaced responder's drop is counted at the assignment itself, not at the end of the
    // block.
    target = responder_for(kept);
    EXPECT_EQ(replaced.drops, 1);
    std::move(target)(not_found());
  }
  EXPECT_EQ(replaced.drops, 1);
  EXPECT_EQ(kept.answers, 1);
  EXPECT_EQ(kept.drops, 0);
}

TEST(ProtocolResponder, AHandlerMayAnswerFromAnotherThreadAfterItReturned) {
  Tally tally;
  std::thread later;
  // The handler moves the responder into a thread and returns at once; the thread is joined before
  // the tally is read, so the counts do not race.
  ProtocolHandler handler = [&later](std::string label, sigmo::HttpRequest request,
                                     ProtocolResponder responder) {
    EXPECT_EQ(label, "main");
    EXPECT_EQ(request.method, sigmo::Method::post());
    later = std::thread([responder = std::move(responder)]() mutable {
      std::move(responder)(sigmo::HttpResponse{});
    });
  };
  sigmo::HttpRequest request;
  request.method = sigmo::Method::post();
  handler("main", std::move(request), responder_for(tally));
  later.join();
  EXPECT_EQ(tally.answers, 1);
  EXPECT_EQ(tally.drops, 0);
}

TEST(ProtocolResponderDeathTest, CallingAConsumedOrMovedFromResponderAborts) {
  Tally tally;
  EXPECT_DEATH(
      {
        ProtocolResponder responder = responder_for(tally);
        ProtocolResponder taken = std::move(responder);
        std::move(responder)(not_found());
      },
      "ProtocolResponder used after it was consumed");
  EXPECT_DEATH(
      {
        ProtocolResponder responder = responder_for(tally);
        std::move(responder)(not_found());
        std::move(responder)(not_found());
      },
      "ProtocolResponder used after it was consumed");
}

TEST(InvokeReply, ResolveAndRejectDeliverTheirAnswer) {
  Tally resolved;
  // The reply is a temporary here; its destruction after answering must add no drop.
  reply_for(resolved).resolve(nlohmann::json{{"token", "abc"}});
  ASSERT_EQ(resolved.answers, 1);
  EXPECT_EQ(resolved.drops, 0);
  auto* value = std::get_if<InvokeResolved>(&*resolved.invoke_answer);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->value, (nlohmann::json{{"token", "abc"}}));

  Tally rejected;
  reply_for(rejected).reject("no such command");
  ASSERT_EQ(rejected.answers, 1);
  auto* error = std::get_if<InvokeRejected>(&*rejected.invoke_answer);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message, "no such command");
}

TEST(InvokeReply, AHandlerThatDeclinesLeavesTheReplyToTheFramework) {
  Tally tally;
  PageCommandHandler handler = [](InvokeCall& call) { return call.name == "gui_session"; };
  {
    // The call owns the reply, so when the call leaves the block the still-pending reply is
    // destroyed and counts one drop.
    InvokeCall call{"other_command", nlohmann::json::object(), reply_for(tally)};
    EXPECT_FALSE(handler(call));
    EXPECT_TRUE(call.reply.is_pending());
  }
  // Nobody answered: the framework hears of it once and answers the page itself.
  EXPECT_EQ(tally.drops, 1);
  EXPECT_EQ(tally.answers, 0);
}

TEST(InvokeReplyDeathTest, AnsweringTwiceAborts) {
  Tally tally;
  EXPECT_DEATH(
      {
        InvokeReply reply = reply_for(tally);
        std::move(reply).reject("first");
        std::move(reply).resolve(1);
      },
      "InvokeReply used after it was consumed");
}

} // namespace
} // namespace wendra
