// The DevTools target lookup of a web view through the engine's DevTools observers, with the
// engine's answers delivered later (posted), during the send (inside) or never.
#include "engine_steps.h"

#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/native_target.h"
#include "runtime/cef_impl/window_entry.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace runtime {
namespace {

using testing::ElementsAre;
using TargetId = std::optional<std::string>;

// This is the default answer to Target.getTargetInfo. Its targetId "T-42" is the id a successful
// lookup is expected to return.
const char* const kAnswer = R"({"targetInfo":{"targetId":"T-42","type":"page"}})";

// Keeps only the stderr lines that start with the runtime's "[wendra-cef] " prefix, with the
// prefix cut off, so other captured output cannot disturb the comparisons. rfind at position 0 is
// a starts-with test.
std::vector<std::string> target_lines(const std::string& captured) {
  std::vector<std::string> lines;
  std::istringstream in(captured);
  const std::string prefix = "[wendra-cef] ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) {
      lines.push_back(line.substr(prefix.size()));
    }
  }
  return lines;
}

// Counts every DevTools method the simulator saw sent through any browser host. That includes the
// lookup's requests and any method a test sends itself.
std::size_t sent() {
  return cef_sim::calls("cef_browser_host_t::execute_dev_tools_method").size();
}

// Each test gets web views whose browsers answer Target.getTargetInfo with kAnswer, and the
// runtime's stderr is captured from the end of the base SetUp until lines() or TearDown.
class NativeTarget : public testing_support::EngineStepsTest {
protected:
  // Stderr capture starts only after the base SetUp, so only output from the test's own steps
  // reaches lines().
  void SetUp() override {
    EngineStepsTest::SetUp();
    // This is the default answer for every test. Tests that need another answer set it again
    // before their request goes out.
    cef_sim::set_dev_tools_answer("Target.getTargetInfo", true, kAnswer);
    testing::internal::CaptureStderr();
  }

  void TearDown() override {
    // The capture has to be ended exactly once. If the test never read it through lines(), it is
    // drained and discarded here, so the next test can start its own.
    if (!captured_) {
      (void)testing::internal::GetCapturedStderr();
    }
    EngineStepsTest::TearDown();
  }

  // Calling this ends the capture, so a test can call it only once, after the last step whose
  // lines it checks.
  std::vector<std::string> lines() {
    captured_ = true;
    return target_lines(testing::internal::GetCapturedStderr());
  }

  // UI thread. A web view around a new browser; the entry holds the browser reference.
  WebviewEntry& add_webview(cef_sim::BrowserSpec spec = {},
                            cef_sim::Delivery delivery = cef_sim::Delivery::Posted) {
    // The delivery mode decides when this browser's DevTools answers arrive: posted as a later UI
    // task, inside the execute call itself, or never.
    cef_browser_t* browser = cef_sim::make_browser(std::move(spec));
    cef_sim::set_dev_tools_delivery(browser, delivery);
    WebviewEntry entry;
    entry.label = "view";
    // The entry adopts the browser's reference, so clearing webviews_ releases it.
    entry.kind = ChildBrowser{EngineRef<cef_browser_t>::adopt(browser)};
    entry.browser_id_cell = ThreadSafeCell<std::int32_t>(browser->get_identifier(browser));
    webviews_.push_back(std::move(entry));
    // webviews_ is a deque, so this reference stays valid when later web views are pushed back.
    return webviews_.back();
  }

  // This builds the web-view part of each log line the lookup writes, used to assemble the
  // expected lines.
  static std::string fields(const WebviewEntry& webview) {
    return "browser_id=" + std::to_string(webview.browser_id());
  }

  // The last step: the entries go, and with them the links and their registrations.
  testing_support::Step let_go() {
    // Clearing the deque destroys every entry while run_steps is still driving the engine.
    return {[this] { webviews_.clear(); }, nullptr};
  }

  std::deque<WebviewEntry> webviews_;
  bool captured_ = false;
};

// The first call sends the only request and returns nothing, since the answer is not there yet.
// The second call sees that request pending and sends nothing. The step then waits for the posted
// answer, after which both calls return the stored "T-42" without a new request.
TEST_F(NativeTarget, FirstRequestAsksAndLaterOnesAnswerTheStoredId) {
  std::vector<TargetId> answers;
  std::string b;
  run_steps({
      {[&] {
         WebviewEntry& webview = add_webview();
         b = fields(webview);
         answers.push_back(native_target_id(webview));
         answers.push_back(native_target_id(webview)); // before the answer: nothing sent
         EXPECT_EQ(sent(), 1u);
       },
       [&] {
         // This is the step's condition. It reads the state shared by the link and its observer
         // under that state's lock, and turns true once the posted answer has been handled.
         return webviews_[0].native_target_cell.with_read([](const auto& link) {
           return link->state.with_lock([](NativeTargetState& s) { return s.resolved; });
         });
       }},
      {[&] {
         answers.push_back(native_target_id(webviews_[0]));
         answers.push_back(native_target_id(webviews_[0]));
       },
       nullptr},
      let_go(),
  });
  EXPECT_THAT(answers, ElementsAre(std::nullopt, std::nullopt, "T-42", "T-42"));
  EXPECT_EQ(sent(), 1u);
  // The response line says phase=pending because the posted answer arrived after the send had
  // returned and the submit line was written.
  EXPECT_THAT(lines(), ElementsAre("native target request submitted: " + b + " message_id=1",
                                   "native target response: " + b +
                                       " message_id=1 success=1 phase=pending"));
}

// With Inside delivery the answer arrives while execute_dev_tools_method is still running, so the
// very first call already returns "T-42".
TEST_F(NativeTarget, AnswerDeliveredDuringTheSendIsAdoptedAtOnce) {
  TargetId answer;
  std::string b;
  run_steps({
      {[&] {
         WebviewEntry& webview = add_webview({}, cef_sim::Delivery::Inside);
         b = fields(webview);
         answer = native_target_id(webview);
       },
       nullptr},
      let_go(),
  });
  EXPECT_EQ(answer, "T-42");
  // The response line comes first and says phase=submitting, because it is written from within the
  // send, before the submit line that follows the send's return.
  EXPECT_THAT(lines(), ElementsAre("native target response: " + b +
                                       " message_id=1 success=1 phase=submitting",
                                   "native target request submitted: " + b + " message_id=1"));
}

TEST_F(NativeTarget, FailedOrMalformedAnswersResolveWithoutAnIdAndAreNotAskedAgain) {
  struct Case {
    bool success;
    const char* json;
  };
  // The cases are a refused call, a numeric targetId, targetInfo as a string, the id under another
  // key, and an array at the top level. None of them yields a string id.
  const Case cases[] = {
      {false, R"({"code":-32000,"message":"no target"})"},
      {true, R"({"targetInfo":{"targetId":5}})"},
      {true, R"({"targetInfo":"T-1"})"},
      {true, R"({"target":{"targetId":"T-1"}})"},
      {true, R"(["T-1"])"},
  };
  std::vector<TargetId> answers;
  std::size_t index = 0;
  std::vector<testing_support::Step> steps;
  for (const Case& c : cases) {
    // c is copied into each step. index counts the steps that actually ran and is checked against
    // the number of cases below.
    steps.push_back({[&, c] {
                       cef_sim::set_dev_tools_answer("Target.getTargetInfo", c.success, c.json);
                       WebviewEntry& webview = add_webview({}, cef_sim::Delivery::Inside);
                       answers.push_back(native_target_id(webview));
                       // The second call must also come back empty and must not send again,
                       // because the first answer settled the lookup for good.
                       answers.push_back(native_target_id(webview));
                       ++index;
                     },
                     nullptr});
  }
  steps.push_back(let_go());
  run_steps(std::move(steps));
  EXPECT_EQ(index, std::size(cases));
  EXPECT_THAT(answers, testing::Each(std::nullopt));
  EXPECT_EQ(sent(), std::size(cases)) << "one request per web view, none repeated";
  const std::vector<std::string> all = lines();
  // There are two lines per web view, with the response first because of Inside delivery. So
  // all[0] is the refused case's response, and all[2] is the numeric-id case's response, which the
  // engine reported as a success.
  ASSERT_EQ(all.size(), 2 * std::size(cases));
  EXPECT_THAT(all[0], testing::EndsWith("success=0 phase=submitting"));
  EXPECT_THAT(all[2], testing::EndsWith("success=1 phase=submitting"));
}

TEST_F(NativeTarget, RefusedSendAndDetachedAgentBothLeadToANewRequest) {
  std::vector<TargetId> answers;
  std::string b;
  run_steps({
      {[&] {
         WebviewEntry& webview = add_webview({}, cef_sim::Delivery::Never);
         b = fields(webview);
         // Only the next send is refused. Execute returns message id 0, which is logged but not
         // waited on, so the following call sends again.
         cef_sim::refuse_dev_tools_method();
         answers.push_back(native_target_id(webview)); // refused: message id 0
         answers.push_back(native_target_id(webview)); // sent, never answered
         answers.push_back(native_target_id(webview)); // still pending: not sent
         // Detaching the agent ends the wait for message 1 without any answer, which leaves the
         // lookup free to ask again.
         cef_sim::detach_dev_tools_agent(webview.browser().get());
       },
       nullptr},
      {[&] {
         // From now on answers arrive during the send.
         cef_sim::set_dev_tools_delivery(webviews_[0].browser().get(), cef_sim::Delivery::Inside);
         answers.push_back(native_target_id(webviews_[0])); // the detach ended the wait
       },
       nullptr},
      let_go(),
  });
  EXPECT_THAT(answers, ElementsAre(std::nullopt, std::nullopt, std::nullopt, "T-42"));
  // The ids are 0 from the refusal, 1 for the request left unanswered, and 2 for the request after
  // the detach. Message 2's response is logged before its submit line because it came inside the
  // send.
  EXPECT_THAT(lines(), ElementsAre("native target request submitted: " + b + " message_id=0",
                                   "native target request submitted: " + b + " message_id=1",
                                   "native target response: " + b +
                                       " message_id=2 success=1 phase=submitting",
                                   "native target request submitted: " + b + " message_id=2"));
}

// The lookup's observer reached by another browser, with the very message id it waits for: that
// browser's answer and agent detachment are not the lookup's. The failed answer of its own
// browser then ends the wait for good, without an id.
TEST_F(NativeTarget, AnotherBrowsersAnswerOrDetachmentIsIgnoredAndAFailedAnswerResolves) {
  std::vector<TargetId> answers;
  std::string b;
  run_steps({
      {[&] {
         // A failed answer, posted later because this web view keeps the default delivery.
         cef_sim::set_dev_tools_answer("Target.getTargetInfo", false,
                                       R"({"code":-32000,"message":"no target"})");
         WebviewEntry& webview = add_webview();
         b = fields(webview);
         answers.push_back(native_target_id(webview)); // sent; the answer is posted
         // This is the state shared with the link that the first call created.
         const SharedNativeTargetState state =
             webview.native_target_cell.with_read([](const auto& link) { return link->state; });
         // A second observer on the same state and browser id. Its slots are called directly below
         // with another browser.
         auto observer = EngineRef<cef_dev_tools_message_observer_t>::adopt(
             make_native_target_observer(state, webview.browser_id()));
         auto other = EngineRef<cef_browser_t>::adopt(cef_sim::make_browser({}));
         cef_dev_tools_message_observer_t* slots = observer.get();
         const std::string answer = kAnswer;
         // Message id 1 with success and a valid body would resolve the lookup with "T-42" if the
         // browser were not compared.
         slots->on_dev_tools_method_result(slots, other.reference_for_engine(), 1, 1, answer.data(),
                                           answer.size());
         slots->on_dev_tools_agent_detached(slots, other.reference_for_engine());
         // The lookup is still waiting for message 1: neither call from the other browser changed
         // the state.
         EXPECT_EQ(state.with_lock([](NativeTargetState& s) { return s.pending_message_id; }), 1);
         answers.push_back(native_target_id(webview)); // still waiting: nothing sent
       },
       [&] {
         return webviews_[0].native_target_cell.with_read([](const auto& link) {
           return link->state.with_lock([](NativeTargetState& s) { return s.resolved; });
         });
       }},
      {[&] { answers.push_back(native_target_id(webviews_[0])); }, nullptr},
      let_go(),
  });
  EXPECT_THAT(answers, ElementsAre(std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(sent(), 1u) << "a failed answer is final";
  EXPECT_THAT(lines(), ElementsAre("native target request submitted: " + b + " message_id=1",
                                   "native target response: " + b +
                                       " message_id=1 success=0 phase=pending"));
}

TEST_F(NativeTarget, DetachmentAfterTheAnswerKeepsTheId) {
  std::vector<TargetId> answers;
  run_steps({
      {[&] {
         WebviewEntry& webview = add_webview({}, cef_sim::Delivery::Inside);
         answers.push_back(native_target_id(webview));
         cef_sim::detach_dev_tools_agent(webview.browser().get());
       },
       [] {
         return cef_sim::calls("cb cef_dev_tools_message_observer_t::on_dev_tools_agent_detached")
                    .size() == 1;
       }},
      {[&] { answers.push_back(native_target_id(webviews_[0])); }, nullptr},
      let_go(),
  });
  EXPECT_THAT(answers, ElementsAre("T-42", "T-42"));
  EXPECT_EQ(sent(), 1u);
}

TEST_F(NativeTarget, AnswersToOtherMessagesAreDroppedWithoutALine) {
  TargetId answer;
  std::string b;
  run_steps({
      {[&] {
         WebviewEntry& webview = add_webview();
         b = fields(webview);
         // Another method's answer, delivered first, reaches every observer of the browser.
         EngineRef<cef_browser_t> browser = webview.browser();
         auto host = EngineRef<cef_browser_host_t>::adopt(browser.get()->get_host(browser.get()));
         const EngineString method("Inspector.enable");
         // Message id 0 lets the engine pick the id. It returns 1, which is why the lookup's own
         // request gets id 2.
         EXPECT_EQ(host.get()->execute_dev_tools_method(host.get(), 0, method.get(), nullptr), 1);
         (void)native_target_id(webview);
       },
       [&] { return cef_sim::pending_ui_tasks() == 0; }},
      {[&] { answer = native_target_id(webviews_[0]); }, nullptr},
      let_go(),
  });
  EXPECT_EQ(answer, "T-42");
  // There is no line for message 1: a dropped answer is not logged.
  EXPECT_THAT(lines(), ElementsAre("native target request submitted: " + b + " message_id=2",
                                   "native target response: " + b +
                                       " message_id=2 success=1 phase=pending"));
}

TEST_F(NativeTarget, InvalidBrowserRegistersNothingAndANewBrowserStartsOver) {
  std::vector<TargetId> answers;
  run_steps({
      {[&] {
         cef_sim::BrowserSpec ended;
         ended.valid = false;
         // For a browser that is no longer valid, the lookup returns nothing and registers no
         // observer.
         answers.push_back(native_target_id(add_webview(ended)));
         EXPECT_EQ(cef_sim::calls("cef_browser_host_t::add_dev_tools_message_observer").size(), 0u);

         WebviewEntry& webview = add_webview({}, cef_sim::Delivery::Inside);
         // This registers the first observer. Inside delivery resolves it at once with "T-42".
         answers.push_back(native_target_id(webview));
         // A new browser behind the same web view: the old link and its registration go.
         cef_browser_t* next = cef_sim::make_browser({});
         cef_sim::set_dev_tools_delivery(next, cef_sim::Delivery::Inside);
         // The answer is changed only after the earlier lookup has resolved, so only the next
         // browser's request gets "T-43".
         cef_sim::set_dev_tools_answer("Target.getTargetInfo", true,
                                       R"({"targetInfo":{"targetId":"T-43"}})");
         webview.kind = ChildBrowser{EngineRef<cef_browser_t>::adopt(next)};
         answers.push_back(native_target_id(webview));
         // The link now carries the new browser's id, which shows that the lookup started over
         // instead of reusing the stored "T-42".
         EXPECT_EQ(webview.native_target_cell.with_read(
                       [](const auto& link) { return link->browser_id; }),
                   next->get_identifier(next));
       },
       nullptr},
      let_go(),
  });
  EXPECT_THAT(answers, ElementsAre(std::nullopt, "T-42", "T-43"));
  // Two registrations in all: none for the invalid browser and one for each valid one.
  EXPECT_EQ(cef_sim::calls("cef_browser_host_t::add_dev_tools_message_observer").size(), 2u);
}

} // namespace
} // namespace runtime
