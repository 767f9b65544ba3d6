// The command protocol "ipc" through the real handler with a recording responder: one row per
// case of its contract, then the hard inputs and concurrent callers.
#include "recording_responder.h"
#include "wendra/protocols.h"

#include "lib/fatal.h"
#include "lib/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wendra {
namespace {

using nlohmann::json;
using test::body_text;
using test::header;

// The only origin allowed on the default port; a request on another port expects that port in the
// origin.
constexpr const char* app_origin = "http://wendra.localhost";

// Page commands of the tests; counts every call it receives.
struct Commands {
  std::atomic<int> calls{0};
  std::vector<std::thread> late; // answers given after the handler returned

  // Threads holding delayed answers are joined here so none outlives the struct.
  ~Commands() {
    for (auto& thread : late)
      thread.join();
  }

  // The call's name picks a behaviour. Returning false (for an unknown name) leads to
  // "command_not_found". "drop" claims the call but never answers, which the protocol turns into
  // "internal_error". "later" moves the reply into a thread that resolves 20 ms after the handler
  // has returned.
  PageCommandHandler handler() {
    return [this](InvokeCall& call) -> bool {
      ++calls;
      if (call.name == "echo") {
        std::move(call.reply).resolve(call.args);
        return true;
      }
      if (call.name == "token") {
        std::move(call.reply).resolve("tok'en");
        return true;
      }
      if (call.name == "nothing") {
        std::move(call.reply).resolve(nullptr);
        return true;
      }
      if (call.name == "refuse") {
        std::move(call.reply).reject("not today");
        return true;
      }
      if (call.name == "throw")
        throw std::runtime_error("boom");
      if (call.name == "fatal")
        sigmo::fatal("the command cannot go on");
      if (call.name == "drop")
        return true;
      if (call.name == "bad_answer") {
        // A JSON string holding the byte 0xff cannot be serialized, which the protocol answers as
        // "internal_error".
        std::move(call.reply).resolve(json("\xff"));
        return true;
      }
      if (call.name == "later") {
        late.emplace_back([reply = std::move(call.reply)]() mutable {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::move(reply).resolve(7);
        });
        return true;
      }
      if (call.name == "answered_but_unhandled") {
        std::move(call.reply).resolve("mine");
        return false;
      }
      return false;
    };
  }
};

// Grants "plugin:window|title" only to the label "main", and "plugin:event|emit" to labels
// matching "pop*", such as "popup-1".
std::shared_ptr<const PermissionTable> permissions() {
  return std::make_shared<const PermissionTable>(std::vector<PermissionEntry>{
      {"plugin:window|title", {"main"}, true},
      {"plugin:event|emit", {"pop*"}, true},
  });
}

class CommandProtocol : public ::testing::Test {
protected:
  Commands commands;
  // Declared after `commands` so that `commands` is already built when its handler, which captures
  // `this`, is taken.
  ProtocolHandler protocol = command_protocol(
      permissions(), std::make_shared<const PageCommandHandler>(commands.handler()));

  // Requires exactly one answer and no drop. A missing answer yields an empty response, so the
  // expectations report the failure instead of crashing.
  HttpResponse call(HttpRequest request, std::string label = "main") {
    test::Recording recording;
    protocol(std::move(label), std::move(request), recording.responder());
    auto response = recording.wait();
    EXPECT_EQ(recording.answers(), 1);
    EXPECT_EQ(recording.drops(), 0);
    return response.value_or(HttpResponse{});
  }

  HttpResponse post(std::string path, std::string_view body = "{}",
                    std::string_view origin = app_origin, std::string label = "main",
                    std::string_view type = "application/json") {
    return call(test::request("POST", "http://ipc.localhost" + path,
                              {{"Origin", origin}, {"Content-Type", type}}, body),
                std::move(label));
  }
};

// The error code of a failure answer.
std::string code_of(const HttpResponse& response) {
  // Parses without exceptions, so a body that is not JSON becomes a discarded value. Both that
  // case and a success body with no "code" give "".
  json answer = json::parse(body_text(response), nullptr, false);
  return answer.is_object() && answer.contains("code") ? answer["code"].get<std::string>() : "";
}

void expect_json_answer(const HttpResponse& response) {
  EXPECT_EQ(header(response, "Content-Type"), "application/json; charset=utf-8");
}

// The origin check comes before the method check, so OPTIONS and GET are refused with 403 as well.
// The match is exact: scheme, port, host case and a trailing slash each count, and the "ipc" host
// itself, "null" and a missing header (the empty row) are refused. A refusal carries no CORS
// header and never reaches the handler.
TEST_F(CommandProtocol, ForeignOrMissingOriginsAreRefusedBeforeAnything) {
  for (const char* origin :
       {"null", "http://evil.example", "https://wendra.localhost", "http://wendra.localhost:8080",
        "http://ipc.localhost", "http://WENDRA.localhost", "http://wendra.localhost/", ""}) {
    for (const char* method : {"POST", "OPTIONS", "GET"}) {
      HttpRequest request =
          *origin ? test::request(method, "http://ipc.localhost/echo",
                                  {{"Origin", origin}, {"Content-Type", "application/json"}}, "{}")
                  : test::request(method, "http://ipc.localhost/echo",
                                  {{"Content-Type", "application/json"}}, "{}");
      HttpResponse response = call(std::move(request));
      EXPECT_EQ(response.status.value(), 403) << origin << " " << method;
      EXPECT_EQ(code_of(response), "origin_not_allowed");
      EXPECT_FALSE(response.headers.contains("Access-Control-Allow-Origin"));
      expect_json_answer(response);
    }
  }
  EXPECT_EQ(commands.calls, 0);
}

// A preflight from the app gets 204 with the CORS grant and no body. It never calls the handler.
TEST_F(CommandProtocol, PreflightFromTheApplication) {
  HttpResponse response =
      call(test::request("OPTIONS", "http://ipc.localhost/echo", {{"Origin", app_origin}}));
  EXPECT_EQ(response.status.value(), 204);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), app_origin);
  EXPECT_EQ(header(response, "Vary"), "Origin");
  EXPECT_EQ(header(response, "Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(header(response, "Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_EQ(header(response, "Access-Control-Max-Age"), "600");
  EXPECT_TRUE(response.body.bytes().empty());
  EXPECT_EQ(commands.calls, 0);
}

// Each row crosses one branch of the protocol; the loop also requires CORS and JSON headers on
// every non-preflight answer from the app's origin. Limits sit on their edges: a 256-byte name
// passes the length check and is simply not found, while 257 is refused. Nesting depth 64 parses,
// while 65 is refused. The media type is matched case-insensitively with its parameters ignored. A
// plugin name that passes the permission check answers 501.
TEST_F(CommandProtocol, EveryCaseOfTheTable) {
  struct Case {
    std::string what;
    HttpRequest request;
    std::string label;
    int status;
    std::string code;
  };
  auto app_post = [](std::string path, std::string_view body,
                     std::string_view type = "application/json") {
    return test::request("POST", "http://ipc.localhost" + path,
                         {{"Origin", app_origin}, {"Content-Type", type}}, body);
  };
  std::string deep_ok = std::string(64, '[') + std::string(64, ']');
  std::string deep_bad = std::string(65, '[') + std::string(65, ']');
  std::vector<Case> cases;
  cases.push_back({"GET",
                   test::request("GET", "http://ipc.localhost/echo", {{"Origin", app_origin}}),
                   "main", 405, "method_not_allowed"});
  cases.push_back(
      {"text/plain", app_post("/echo", "{}", "text/plain"), "main", 415, "unsupported_media_type"});
  cases.push_back(
      {"no type",
       test::request("POST", "http://ipc.localhost/echo", {{"Origin", app_origin}}, "{}"), "main",
       415, "unsupported_media_type"});
  cases.push_back({"json with parameters",
                   app_post("/echo", "{}", "Application/JSON ; charset=utf-8"), "main", 200, ""});
  cases.push_back({"empty name", app_post("/", "{}"), "main", 400, "bad_command"});
  cases.push_back({"two segments", app_post("/a/b", "{}"), "main", 400, "bad_command"});
  cases.push_back({"broken encoding", app_post("/ec%zzho", "{}"), "main", 400, "bad_command"});
  cases.push_back({"not UTF-8 name", app_post("/%FF", "{}"), "main", 400, "bad_command"});
  cases.push_back({"name of 257 bytes", app_post("/" + std::string(257, 'n'), "{}"), "main", 400,
                   "bad_command"});
  cases.push_back({"name of 256 bytes", app_post("/" + std::string(256, 'n'), "{}"), "main", 404,
                   "command_not_found"});
  cases.push_back({"body not UTF-8", app_post("/echo", "\"\xff\""), "main", 400, "malformed_json"});
  cases.push_back({"body not JSON", app_post("/echo", "{"), "main", 400, "malformed_json"});
  cases.push_back({"two values", app_post("/echo", "{} {}"), "main", 400, "malformed_json"});
  cases.push_back({"depth 65", app_post("/echo", deep_bad), "main", 400, "malformed_json"});
  cases.push_back({"depth 64", app_post("/echo", deep_ok), "main", 200, ""});
  cases.push_back({"plugin not granted to the label", app_post("/plugin:window%7Ctitle", "{}"),
                   "other", 403, "permission_denied"});
  cases.push_back({"plugin not in the table", app_post("/plugin:window%7Cclose", "{}"), "main", 403,
                   "permission_denied"});
  cases.push_back(
      {"plugin granted", app_post("/plugin:window%7Ctitle", "{}"), "main", 501, "not_implemented"});
  cases.push_back({"plugin granted by pattern", app_post("/plugin:event%7Cemit", "{}"), "popup-1",
                   501, "not_implemented"});
  cases.push_back({"resolved", app_post("/echo", "{\"a\":[1,2]}"), "main", 200, ""});
  cases.push_back({"rejected", app_post("/refuse", "{}"), "main", 400, "command_rejected"});
  cases.push_back({"unknown", app_post("/unknown", "{}"), "main", 404, "command_not_found"});
  cases.push_back({"throws", app_post("/throw", "{}"), "main", 500, "internal_error"});
  cases.push_back({"handled and dropped", app_post("/drop", "{}"), "main", 500, "internal_error"});
  cases.push_back(
      {"answer not encodable", app_post("/bad_answer", "{}"), "main", 500, "internal_error"});

  for (auto& c : cases) {
    HttpResponse response = call(std::move(c.request), c.label);
    EXPECT_EQ(response.status.value(), c.status) << c.what;
    EXPECT_EQ(code_of(response), c.code) << c.what;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), app_origin) << c.what;
    EXPECT_EQ(header(response, "Vary"), "Origin") << c.what;
    expect_json_answer(response);
    if (c.status == 405) {
      EXPECT_EQ(header(response, "Allow"), "POST, OPTIONS");
    }
  }
}

// A fatal error in a command ends the worker thread that serves the request, as on any worker;
// the protocol does not take it for a failed command and go on. The request still ends once.
TEST_F(CommandProtocol, AFatalErrorInACommandEndsItsWorkerThread) {
  test::Recording recording;
  auto worker = sigmo::spawn_thread("command worker", 0, [&] {
    protocol("main",
             test::request("POST", "http://ipc.localhost/fatal",
                           {{"Origin", app_origin}, {"Content-Type", "application/json"}}, "{}"),
             recording.responder());
  });
  ASSERT_TRUE(worker.ok());
  // A falsy `join()` means the worker ended through the fatal path instead of returning.
  EXPECT_FALSE(worker.value().join()) << "the worker went on after the fatal error";
  (void)recording.wait();
  // The request ends exactly once, as either an answer or a drop.
  EXPECT_EQ(recording.answers() + recording.drops(), 1);
  EXPECT_EQ(post("/echo", R"({"after": 1})").status.value(), 200) << "the protocol still serves";
}

// Values are sent back as JSON. An empty body is taken as `{}`, strings keep their quotes, and a
// null answer gives "null". Failures put the message under "error", and an unknown name appears in
// it percent-decoded. A late answer given after the handler returned is still the one sent.
TEST_F(CommandProtocol, AnswersCarryTheHandlersValueOrMessage) {
  EXPECT_EQ(json::parse(body_text(post("/echo", "{\"a\":[1,2.5,\"x\"]}"))),
            json::parse("{\"a\":[1,2.5,\"x\"]}"));
  EXPECT_EQ(body_text(post("/echo", "")), "{}");
  EXPECT_EQ(body_text(post("/token")), "\"tok'en\"");
  EXPECT_EQ(body_text(post("/nothing")), "null");
  EXPECT_EQ(json::parse(body_text(post("/refuse")))["error"], "not today");
  EXPECT_EQ(json::parse(body_text(post("/unknown")))["error"], "command not found: unknown");
  EXPECT_EQ(json::parse(body_text(post("/caf%C3%A9")))["error"], "command not found: caf\xc3\xa9");
  EXPECT_EQ(body_text(post("/later")), "7");
  // The handler's own answer stands even when it then says it did not handle the call.
  EXPECT_EQ(body_text(post("/answered_but_unhandled")), "\"mine\"");
}

TEST_F(CommandProtocol, TheApplicationsOriginKeepsTheRequestsPort) {
  auto request = test::request(
      "POST", "http://ipc.localhost:4567/token",
      {{"Origin", "http://wendra.localhost:4567"}, {"Content-Type", "application/json"}}, "{}");
  HttpResponse response = call(std::move(request));
  EXPECT_EQ(response.status.value(), 200);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "http://wendra.localhost:4567");
  auto https = test::request(
      "POST", "https://ipc.localhost/token",
      {{"Origin", "https://wendra.localhost"}, {"Content-Type", "application/json"}}, "{}");
  EXPECT_EQ(call(std::move(https)).status.value(), 200);
  EXPECT_EQ(post("/token", "{}", "http://wendra.localhost:4567").status.value(), 403);
}

// A nesting far past the limit of 64 is refused before the handler runs, and the protocol stays
// usable for the next request.
TEST_F(CommandProtocol, AHundredThousandDeepArrayIsRefusedAndTheNextRequestServed) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  HttpResponse response = post("/echo", deep);
  EXPECT_EQ(response.status.value(), 400);
  EXPECT_EQ(code_of(response), "malformed_json");
  EXPECT_EQ(commands.calls, 0);
  EXPECT_EQ(post("/token").status.value(), 200);
}

TEST_F(CommandProtocol, BodySizeLimit) {
  // A JSON string of exactly 1 MiB is accepted; one byte more is refused unread.
  std::string exact = "\"" + std::string(max_command_body - 2, 'x') + "\"";
  ASSERT_EQ(exact.size(), max_command_body);
  EXPECT_EQ(post("/nothing", exact).status.value(), 200);
  HttpResponse response = post("/nothing", exact + " ");
  EXPECT_EQ(response.status.value(), 413);
  EXPECT_EQ(code_of(response), "body_too_large");
  // Only the exact-size request reached the handler; the oversized one was refused first.
  EXPECT_EQ(commands.calls, 1);
}

// All 16 callers spin on `go` so they enter the protocol together. `i % 4` picks the command: 0 is
// "echo" (200), 1 is "drop" and 2 is "throw" (both 500), and 3 is an unknown name (404). For
// example, i = 5 gives 5 % 4 = 1, so "/drop" and 500. Each echo returns its own `i`, which proves
// the answers did not cross between callers.
TEST_F(CommandProtocol, SixteenThreadsAtOnceEachGetExactlyOneAnswer) {
  constexpr int threads = 16;
  std::vector<test::Recording> recordings(threads);
  std::vector<std::thread> callers;
  std::atomic<bool> go{false};
  for (int i = 0; i < threads; ++i) {
    callers.emplace_back([&, i] {
      while (!go)
        std::this_thread::yield();
      const char* name = i % 4 == 0 ? "/echo" : i % 4 == 1 ? "/drop" : i % 4 == 2 ? "/throw" : "/x";
      protocol("main",
               test::request("POST", std::string("http://ipc.localhost") + name,
                             {{"Origin", app_origin}, {"Content-Type", "application/json"}},
                             "{\"i\":" + std::to_string(i) + "}"),
               recordings[i].responder());
    });
  }
  go = true;
  for (auto& caller : callers)
    caller.join();
  for (int i = 0; i < threads; ++i) {
    auto response = recordings[i].wait();
    ASSERT_TRUE(response) << i;
    EXPECT_EQ(recordings[i].answers(), 1) << i;
    EXPECT_EQ(recordings[i].drops(), 0) << i;
    int expected = i % 4 == 0 ? 200 : i % 4 == 3 ? 404 : 500;
    EXPECT_EQ(response->status.value(), expected) << i;
    if (i % 4 == 0) {
      EXPECT_EQ(json::parse(body_text(*response))["i"], i);
    }
  }
  EXPECT_EQ(commands.calls, threads);
}

// A label pattern must match the whole label, case-sensitively, and "*" matches any run of
// characters including none ("pop*" matches "pop"). The table matches command names exactly, and
// in the rows shown `allows` grants only when its third argument is true.
TEST(Permissions, LabelPatterns) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_FALSE(label_matches("main", "Main"));
  EXPECT_TRUE(label_matches("*", ""));
  EXPECT_TRUE(label_matches("pop*", "pop"));
  EXPECT_TRUE(label_matches("a*b*c", "aXXbYbZc"));
  EXPECT_FALSE(label_matches("a*b*c", "aXXbYbZ"));
  EXPECT_TRUE(label_matches("*-main", "x-y-main"));
  PermissionTable table({{"plugin:app|name", {"main"}, true}});
  EXPECT_TRUE(table.allows("plugin:app|name", "main", true));
  EXPECT_FALSE(table.allows("plugin:app|name", "main", false));
  EXPECT_FALSE(table.allows("plugin:app|Name", "main", true));
}

} // namespace
} // namespace wendra
