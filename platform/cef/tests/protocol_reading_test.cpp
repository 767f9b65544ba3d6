// The Chromium backend's reading of DevTools messages on its own: a message of the wrong shape
// is dropped with its kind of fault, whatever member is wrong, and nothing else is handed on.
#include "content/chromium/protocol_events.h"
#include "content/chromium/protocol_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cef_engine {
namespace {

// A session with two commands waiting (ids 1 and 2) that records what it hands on.
struct Routed {
  // Each Routed owns its own session, so waiters and recorded text never carry from one case to
  // the next.
  ProtocolSession session;
  std::vector<std::string> replies; // "<id> <failed> <value>"
  std::vector<std::string> events;  // "<session> <method> <params>"

  Routed() {
    // The third argument is the session id. A message without sessionId gives an empty one, which
    // is why such an event's line starts with a space. A message without params dumps them as {}.
    session.set_on_event(
        [this](const std::string& method, const Json& params, const std::string& in) {
          events.push_back(in + " " + method + " " + params.dump());
        });
    // The session numbers commands from 1 in issue order, as the check below holds it to. Each
    // waiter captures its id so a reply line shows which waiter got it.
    for (long id : {1L, 2L}) {
      ProtocolSession::Command command =
          session.command("Page.enable", Json::object(), "s", [this, id](Reply reply) {
            // to_string turns the failed flag into 0 or 1.
            replies.push_back(std::to_string(id) + " " + std::to_string(reply.failed) + " " +
                              reply.value.dump());
          });
      EXPECT_EQ(command.id, id);
    }
  }
};

// A reply reaches its waiter once: the second reply to 2 and the reply to 9, never asked, are
// dropped without a line. An error reply ends its wait as failed, with the error object as its
// value. Events are handed on in the order received.
TEST(ProtocolSession, RepliesGoToTheirWaiterOnceAndEventsAreHandedOn) {
  Routed routed;
  routed.session.receive(R"({"id":2,"result":{"frameId":"f"}})");
  routed.session.receive(R"({"id":2,"result":{}})"); // answered already
  routed.session.receive(R"({"id":9,"result":{}})"); // never asked
  routed.session.receive(R"({"id":1,"error":{"code":-32000,"message":"no"}})");
  routed.session.receive(R"({"method":"Page.loadEventFired","sessionId":"s"})");
  routed.session.receive(R"({"method":"Target.targetCreated","params":{"a":1}})");
  EXPECT_EQ(routed.replies, (std::vector<std::string>{
                                R"(2 0 {"frameId":"f"})",
                                R"(1 1 {"code":-32000,"message":"no"})",
                            }));
  EXPECT_EQ(routed.events, (std::vector<std::string>{
                               "s Page.loadEventFired {}",
                               R"( Target.targetCreated {"a":1})",
                           }));
}

// Each message of the wrong shape is paired with the fault it is dropped for, and neither a waiter
// nor the event callback is reached. Two pairs share a kind, so the second of each must print
// nothing. For example, the float id 1.0 is "id is not an integer" again after the string id "1".
TEST(ProtocolSession, MessagesOfTheWrongShapeHandNothingOn) {
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "not a JSON object"},
      {R"(["id",1])", "not a JSON object"},
      {R"({"params":{}})", "neither a reply nor an event"},
      {R"({"id":"1","result":{}})", "id is not an integer"},
      {R"({"id":1.0,"result":{}})", "id is not an integer"},
      {R"({"method":{"name":"Page.loadEventFired"}})", "method is not a string"},
      {R"({"method":"Page.loadEventFired","sessionId":null})", "sessionId is not a string"},
      {R"({"method":"Page.loadEventFired","params":"{}"})", "params is not an object"},
  };
  // Kept outside the loop because the say-once rule holds per process, not per session.
  std::set<std::string> kinds;
  for (const auto& [text, kind] : cases) {
    Routed routed;
    ::testing::internal::CaptureStderr();
    routed.session.receive(text);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(routed.replies.empty() && routed.events.empty()) << text;
    // One line the first time the process meets a kind, none after.
    bool first = kinds.insert(kind).second;
    EXPECT_EQ(said, first ? std::string("cef: dropped a DevTools message of the wrong shape (") +
                                kind + ")\n"
                          : "")
        << text;
    // receive has already reported this kind, so report_malformed answers false and prints
    // nothing.
    EXPECT_FALSE(report_malformed({kind})) << text;
  }
}

// A reply whose result is an array, or whose error is a string, still ends its wait, as failed.
TEST(ProtocolSession, AReplyOfTheWrongShapeEndsItsWaitAsFailed) {
  Routed routed;
  routed.session.receive(R"({"id":1,"result":[]})");
  routed.session.receive(R"({"id":2,"error":"gone"})");
  ASSERT_EQ(routed.replies.size(), 2u);
  EXPECT_TRUE(routed.replies[0].starts_with("1 1 ")) << routed.replies[0];
  EXPECT_TRUE(routed.replies[1].starts_with("2 1 ")) << routed.replies[1];
}

// Chromium writes a string that is not valid UTF-16 (a page's lone surrogate) as an unpaired
// surrogate escape: the message is read, each unpaired escape as U+FFFD, everything else exact.
TEST(ProtocolSession, UnpairedSurrogateEscapesReadAsReplacementCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(A\ud800B)", "A\uFFFDB"},         {R"(\udc00)", "\uFFFD"},
      {R"(x\ud800)", "x\uFFFD"},           {R"(\ud83d\ude00)", "\U0001F600"},
      {R"(\uD83D\uDE00)", "\U0001F600"},   {R"(\ud800\ud83d\ude00)", "\uFFFD\U0001F600"},
      {R"(\ude00\ud83d)", "\uFFFD\uFFFD"}, {R"(\ud800\u0041\ud800\n)", "\uFFFDA\uFFFD\n"},
      {R"(\\ud800)", "\\ud800"},           {R"(\\\ud800)", "\\\uFFFD"},
      {R"(\"\ud800\")", "\"\uFFFD\""},
  };
  for (const auto& [escaped, text] : cases) {
    Routed routed;
    // The name member carries its own lone low surrogate, so every case also checks a second
    // string in the same params.
    routed.session.receive(std::string(R"({"method":"Runtime.bindingCalled","sessionId":"s",)") +
                           R"("params":{"name":"t\udfff","payload":")" + escaped + R"("}})");
    Json expected = {{"name", "t\uFFFD"}, {"payload", text}};
    EXPECT_EQ(routed.events,
              (std::vector<std::string>{"s Runtime.bindingCalled " + expected.dump()}))
        << escaped;
  }
  // A reply too: its waiter gets the text.
  Routed routed;
  // A reply's value is read the same way before it reaches its waiter.
  routed.session.receive(R"({"id":1,"result":{"result":{"type":"string","value":"e\udc00f"}}})");
  EXPECT_EQ(routed.replies,
            (std::vector<std::string>{"1 0 {\"result\":{\"type\":\"string\",\"value\":"
                                      "\"e\uFFFDf\"}}"}));
}

// A message that cannot be read whole still ends the wait of its reply, as failed, when its id
// can be read; an event is handed on as far as it can be read.
TEST(ProtocolSession, AMessageThatCannotBeReadIsRoutedAsFarAsItCanBeRead) {
  // Bytes that are not UTF-8 make a message unreadable. The reply for 2 still ends as failed. The
  // paused request goes to the unreadable-event callback as an outline, not to the event callback.
  // The message with both an id and a method is routed as the reply to 1, failed, and adds no
  // outline. The last reply for 2 finds its wait already ended.
  Routed routed;
  std::vector<MessageOutline> unreadable;
  routed.session.set_on_unreadable_event(
      [&](const MessageOutline& outline) { unreadable.push_back(outline); });
  ::testing::internal::CaptureStderr();
  routed.session.receive("{\"id\":2,\"result\":{\"value\":\"\xFF\"}}");
  routed.session.receive("{\"method\":\"Fetch.requestPaused\",\"params\":{\"requestId\":\"r\","
                         "\"request\":{\"url\":\"\xC0\"}},\"sessionId\":\"s\"}");
  routed.session.receive("{\"id\":1,\"method\":\"Page.enable\",\"result\":{\"a\":\"\xFF\"}}");
  routed.session.receive("{\"id\":2,\"result\":{}}"); // answered already
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(routed.replies.size(), 2u);
  EXPECT_TRUE(routed.replies[0].starts_with("2 1 ")) << routed.replies[0];
  EXPECT_TRUE(routed.replies[1].starts_with("1 1 ")) << routed.replies[1];
  // The outline holds no id, then the method, the session and the paused request's id.
  EXPECT_EQ(unreadable,
            (std::vector<MessageOutline>{{std::nullopt, "Fetch.requestPaused", "s", "r"}}));
  EXPECT_TRUE(routed.events.empty());
}

// The message `head` + a value nested `levels` deep (arrays) + `tail`.
std::string nested(const std::string& head, std::size_t levels, const std::string& tail) {
  // Puts `levels` opening brackets and then as many closing ones, so the inner value is `levels`
  // arrays deep.
  return head + std::string(levels, '[') + std::string(levels, ']') + tail;
}

// A message nested deeper than its reader can copy and write out safely is dropped as of the
// wrong shape, said once, and the next message is read; a reply's wait still ends, as failed.
// The top object counts as the first level: 512 levels are read.
TEST(ProtocolSession, AMessageNestedTooDeeplyIsDroppedAndTheNextIsRead) {
  // The head opens two objects, the message and params, so n arrays put the innermost at depth n +
  // 2. With 510 the depth is 512 and the message is read; with 511 it is 513 and the message is
  // dropped.
  const std::string event = R"({"method":"Page.loadEventFired","sessionId":"s","params":{"a":)";
  Routed routed;
  ::testing::internal::CaptureStderr();
  routed.session.receive(nested(event, 510, "}}"));
  routed.session.receive(nested(event, 511, "}}"));
  // Dropped as well, but its kind has already been said, so nothing more is printed.
  routed.session.receive(nested(event, 100000, "}}"));
  // The reply head also opens two objects. Too deep, the reply is dropped, yet waiter 1 still ends
  // as failed.
  routed.session.receive(nested(R"({"id":1,"result":{"value":)", 100000, "}}"));
  // A plain message after the deep ones is read, so the session carries on.
  routed.session.receive(R"({"method":"Page.loadEventFired","sessionId":"s"})");
  std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(routed.events.size(), 2u);
  // The handed-on params leave out the message's own closing brace, so only one brace follows the
  // arrays.
  EXPECT_EQ(routed.events[0], nested(R"(s Page.loadEventFired {"a":)", 510, "}"));
  EXPECT_EQ(routed.events[1], "s Page.loadEventFired {}");
  ASSERT_EQ(routed.replies.size(), 1u);
  EXPECT_TRUE(routed.replies[0].starts_with("1 1 ")) << routed.replies[0];
  EXPECT_EQ(said, "cef: dropped a DevTools message of the wrong shape (nested deeper than 512 "
                  "levels)\n");
}

// drop_waiting destroys the waiting callbacks without running them. The lambda's copy of kept is
// gone, so use_count is back to 1, and a later reply to 1 finds no waiter.
TEST(ProtocolSession, WaitersDroppedAtTheEndAreReleasedUnrun) {
  ProtocolSession session;
  auto kept = std::make_shared<int>(0);
  bool ran = false;
  (void)session.command("Page.enable", Json::object(), {}, [kept, &ran](Reply) { ran = true; });
  session.drop_waiting();
  EXPECT_EQ(kept.use_count(), 1);
  session.receive(R"({"id":1,"result":{}})");
  EXPECT_FALSE(ran);
}

// Each case names the reader (page or browser), the event, its params and the fault kind expected,
// written as "<method>: <member> <fault>". Members a reader does not use are not checked: the
// sessionId of attachedToTarget, the frame's parentId and a header that is not a string.
// 4294967296 is one past the largest unsigned 32-bit value. The three-character bytes string "QQ="
// is rejected as not Base64.
TEST(ProtocolEvents, EachMemberIsCheckedBeforeUse) {
  struct Case {
    bool page;
    const char* method;
    const char* params;
    const char* fault; // "" when the event reads
  };
  const Case cases[] = {
      {false, "Target.targetCreated", R"({"targetInfo":{"targetId":"t","type":"page"}})", ""},
      {false, "Target.targetCreated", R"({"targetInfo":"t"})",
       "Target.targetCreated: targetInfo is not an object"},
      {false, "Target.targetCreated", R"({"targetInfo":{"type":1}})",
       "Target.targetCreated: targetInfo.type is not a string"},
      {false, "Target.targetCreated", R"({"targetInfo":{"type":"page","url":7}})",
       "Target.targetCreated: targetInfo.url is not a string"},
      {false, "Target.targetCrashed", R"({"targetId":"t","errorCode":4294967296})",
       "Target.targetCrashed: errorCode is not a 32-bit integer"},
      {false, "Target.targetCrashed", R"({"targetId":"t","status":false})",
       "Target.targetCrashed: status is not a string"},
      {false, "Target.attachedToTarget", R"({"sessionId":5})", ""}, // not read
      {true, "Page.frameNavigated", R"({"frame":{"id":"t","url":"u","parentId":7}})", ""},
      {true, "Page.frameNavigated", R"({"frame":{"url":"u","urlFragment":["#a"]}})",
       "Page.frameNavigated: frame.urlFragment is not a string"},
      {true, "Page.frameRequestedNavigation", R"({"frameId":1,"url":"file:///x"})",
       "Page.frameRequestedNavigation: frameId is not a string"},
      {true, "Runtime.bindingCalled", R"({"name":null,"payload":"t"})",
       "Runtime.bindingCalled: name is not a string"},
      {true, "Fetch.requestPaused", R"({"requestId":"r"})",
       "Fetch.requestPaused: request is not an object"},
      {true, "Fetch.requestPaused", R"({"requestId":"r","request":{"url":"u","method":7}})",
       "Fetch.requestPaused: request.method is not a string"},
      {true, "Fetch.requestPaused", R"({"request":{"url":"u","postDataEntries":{"bytes":"AA=="}}})",
       "Fetch.requestPaused: request.postDataEntries is not an array"},
      {true, "Fetch.requestPaused", R"({"request":{"url":"u","postDataEntries":["AA=="]}})",
       "Fetch.requestPaused: request.postDataEntries holds a value that is not an object"},
      {true, "Fetch.requestPaused", R"({"request":{"url":"u","postDataEntries":[{"bytes":1}]}})",
       "Fetch.requestPaused: request.postDataEntries[].bytes is not a string"},
      {true, "Fetch.requestPaused",
       R"({"request":{"url":"u","postDataEntries":[{"bytes":"QQ="}]}})",
       "Fetch.requestPaused: request.postDataEntries[].bytes is not Base64"},
      {true, "Fetch.requestPaused", R"({"request":{"url":"u","hasPostData":"yes"}})",
       "Fetch.requestPaused: request.hasPostData is not a boolean"},
      {true, "Fetch.requestPaused", R"({"request":{"url":"u","headers":{"A":"1","B":2}}})", ""},
  };
  for (const Case& c : cases) {
    Json params = Json::parse(c.params);
    std::string fault;
    if (c.page) {
      auto event = read_page_event(c.method, params);
      // An empty fault means the event was read.
      fault = event ? "" : event.error().kind;
    } else {
      auto event = read_browser_event(c.method, params);
      fault = event ? "" : event.error().kind;
    }
    EXPECT_EQ(fault, c.fault) << c.method << " " << c.params;
  }
}

TEST(ProtocolEvents, AWellShapedEventReadsAsTheBackendAlwaysReadIt) {
  auto navigated = read_page_event(
      "Page.frameNavigated", Json::parse(R"({"frame":{"url":"http://a/","urlFragment":"#b"}})"));
  ASSERT_TRUE(navigated);
  EXPECT_EQ(std::get<FrameNavigated>(*navigated), (FrameNavigated{"http://a/#b", true}));
  auto error_page = read_page_event(
      "Page.frameNavigated", Json::parse(R"({"frame":{"url":"x","unreachableUrl":"http://a/"}})"));
  ASSERT_TRUE(error_page);
  EXPECT_FALSE(std::get<FrameNavigated>(*error_page).main_document);

  auto paused = read_page_event(
      "Fetch.requestPaused",
      Json::parse(R"({"requestId":"r","frameId":"f","resourceType":"Document","request":{"url":
        "http://a/","headers":{"A":"1","B":2},"postDataEntries":[{"bytes":"AA=="},{}]}})"));
  ASSERT_TRUE(paused);
  const RequestPaused& request = std::get<RequestPaused>(*paused);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}));
}

// A body is the bytes each part stands for, exactly; a part, or a whole body, whose bytes
// Chromium does not give is told apart from one of no bytes.
TEST(ProtocolEvents, ABodyIsReadAsTheBytesOfItsParts) {
  using Parts = std::vector<std::optional<std::string>>;
  // A one-byte string holding NUL, so the expected part is not cut short at it.
  const std::string nul(1, '\0');
  struct Case {
    const char* request; // members beside the URL
    std::optional<Parts> body;
  };
  // No body members, or hasPostData false, give no body, while an empty postDataEntries gives an
  // empty body. Entries are decoded byte for byte, even bytes that are not UTF-8 or are NUL. When
  // entries are present, postData is ignored. An entry without bytes is an unknown part, told
  // apart from empty bytes. hasPostData true or postData alone, without entries, gives one unknown
  // part.
  const Case cases[] = {
      {"", std::nullopt},
      {R"("hasPostData":false)", std::nullopt},
      {R"("postDataEntries":[])", Parts{}},
      {R"("postDataEntries":[{"bytes":"7aCA"},{"bytes":"//4AQQ=="},{"bytes":"AA=="}])",
       Parts{"\xED\xA0\x80", std::string("\xFF\xFE\x00\x41", 4), nul}},
      {R"("postData":"\u0000A","hasPostData":true,"postDataEntries":[{"bytes":"//4AQQ=="}])",
       Parts{std::string("\xFF\xFE\x00\x41", 4)}},
      {R"("postDataEntries":[{"bytes":"QQ=="},{},{"bytes":""}])", Parts{"A", std::nullopt, ""}},
      {R"("hasPostData":true)", Parts{std::nullopt}},
      {R"("postData":"A")", Parts{std::nullopt}},
  };
  for (const Case& c : cases) {
    // A comma is added only when the case has members to add.
    std::string text = std::string(R"({"requestId":"r","request":{"url":"http://a/")") +
                       (*c.request != '\0' ? "," : "") + c.request + "}}";
    auto paused = read_page_event("Fetch.requestPaused", Json::parse(text));
    ASSERT_TRUE(paused) << c.request;
    EXPECT_EQ(std::get<RequestPaused>(*paused).body, c.body) << c.request;
  }
}

// Replies are given as {failed, value}. A failed attach reply gives an empty session id, and a
// failed navigation reply without errorText gives net::ERR_FAILED. A member of the wrong type is a
// fault named after the command's reply.
TEST(ProtocolEvents, RepliesAreReadWithTheirDefaults) {
  EXPECT_EQ(read_attached_session({false, Json::parse(R"({"sessionId":"s"})")}).value(), "s");
  EXPECT_EQ(read_attached_session({true, Json::parse(R"({"sessionId":"s"})")}).value(), "");
  EXPECT_EQ(read_attached_session({false, Json::parse(R"({"sessionId":3})")}).error().kind,
            "Target.attachToTarget reply: sessionId is not a string");
  EXPECT_EQ(read_window_id({false, Json::parse(R"({"windowId":"1"})")}).error().kind,
            "Browser.getWindowForTarget reply: windowId is not a 32-bit integer");
  EXPECT_EQ(read_navigation_error({true, Json::object()}).value(), "net::ERR_FAILED");
  EXPECT_EQ(
      read_navigation_error({false, Json::parse(R"({"errorText":"net::ERR_ABORTED"})")}).value(),
      "net::ERR_ABORTED");
}

} // namespace
} // namespace cef_engine
