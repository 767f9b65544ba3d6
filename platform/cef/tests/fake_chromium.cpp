// A stand-in for Chromium on the DevTools pipe (commands on descriptor 3, messages on 4, each JSON
// ended by a NUL), for what a real Chromium does not do on demand: send messages of the wrong
// shape, refuse an attach. It plays one page target, "page-1", in one window: a navigation
// commits at once (no paused request), titles itself "fake page" and ends its load.
//
// FAKE_CHROMIUM_PLAY picks the play: unset, the plain page; "malformed", after the page's load a
// burst of wrongly shaped messages (kept in fake_chromium_burst.h), then a title "after the
// burst"; "refuse-tools-attach", the second Target.attachToTarget (the runtime's DevTools
// session) is answered with an error; "page-fetch", a script that names "/data.json" makes the
// page fetch it: the request is paused for the backend; "deep", Target.getTargetInfo is answered
// nested 100,000 levels deep, then the page is titled "after the deep one"; "unreadable-paused",
// after the page's load come paused requests the backend cannot read (fake_chromium_burst.h),
// then a title "after the paused ones"; "paused-at-close", the page's request "late-1" is paused
// as its target is closed, and the stand-in ends only with its pipe. In every play, a script "pause
// <request id> <resource type> <url>" has the page's request paused for the backend, and a script
// "crash" ends the page's renderer (Target.targetCrashed), and a script "exit <status>" ends the
// stand-in at once with that status, its window still open. FAKE_CHROMIUM_LOG names a file that
// gets one line per command: its session ("browser" for the browser's own), its method, and the
// request id and error reason it names.
#include "fake_chromium_burst.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

constexpr int kCommands = 3;
constexpr int kMessages = 4;
constexpr const char* kTarget = "page-1";

void send_text(const std::string& text) {
  std::string framed = text;
  framed.push_back('\0');
  std::size_t done = 0;
  while (done < framed.size()) {
    ssize_t n = ::write(kMessages, framed.data() + done, framed.size() - done);
    if (n <= 0) {
      std::_Exit(0); // the backend closed the pipe
    }
    done += static_cast<std::size_t>(n);
  }
}

void send(const Json& message) {
  send_text(message.dump());
}

void event(const std::string& method, Json params, const std::string& session = {}) {
  Json message = {{"method", method}, {"params", std::move(params)}};
  if (!session.empty()) {
    message["sessionId"] = session;
  }
  send(message);
}

// Further windows: a `window.open` the backend evaluates opens a page target of its own ("page-2",
// ...), which attaches and navigates like the first; closing the last target ends the stand-in.
// The play "attached-first" reports every page target attached, as Chromium does when a client on
// the debugging port attached to it before the backend heard of it.
class FakeChromium {
public:
  FakeChromium() {
    const char* play = std::getenv("FAKE_CHROMIUM_PLAY");
    play_ = play != nullptr ? play : "";
    if (const char* log = std::getenv("FAKE_CHROMIUM_LOG")) {
      log_.open(log, std::ios::app);
    }
  }

  void handle(const Json& command) {
    const long id = command.value("id", 0L);
    const std::string method = command.value("method", std::string());
    const std::string session = command.value("sessionId", std::string());
    const Json params = command.value("params", Json::object());
    if (log_.is_open()) {
      std::string request = params.value("requestId", std::string());
      std::string reason = params.value("errorReason", std::string());
      log_ << (session.empty() ? "browser" : session) << " " << method
           << (request.empty() ? "" : " " + request) << (reason.empty() ? "" : " " + reason)
           << std::endl;
    }
    const std::string script = first_line(params.value("expression", std::string()));
    if (method == "Target.setDiscoverTargets") {
      reply(id, Json::object());
      open_target();
    } else if (method == "Target.attachToTarget") {
      attach(id);
    } else if (method == "Browser.getWindowForTarget") {
      reply(id,
            {{"windowId", 1}, {"bounds", {{"left", 0}, {"top", 0}, {"windowState", "normal"}}}});
    } else if (method == "Page.navigate") {
      navigate(id, params.value("url", std::string()), session);
    } else if (method == "Runtime.evaluate" && script.starts_with("pause ")) {
      pause(script, session);
      reply(id, Json::object());
    } else if (method == "Runtime.evaluate" && script.starts_with("exit ")) {
      reply(id, Json::object());
      std::_Exit(std::atoi(script.c_str() + 5));
    } else if (method == "Runtime.evaluate" && script == "crash") {
      reply(id, Json::object());
      event("Target.targetCrashed",
            {{"targetId", kTarget}, {"status", "crashed"}, {"errorCode", 139}});
    } else if (method == "Runtime.evaluate" && play_ == "page-fetch" &&
               params.value("expression", std::string()).find("/data.json") != std::string::npos) {
      event("Fetch.requestPaused",
            {{"requestId", "fetch-1"},
             {"frameId", kTarget},
             {"resourceType", "Fetch"},
             {"request",
              {{"url", "http://wendra.localhost/data.json"},
               {"method", "GET"},
               {"headers", Json::object()}}}},
            session);
      reply(id, Json::object());
    } else if (method == "Runtime.evaluate" &&
               params.value("expression", std::string()).starts_with("window.open(")) {
      reply(id, Json::object());
      open_target();
    } else if (method == "Target.getTargetInfo" && play_ == "deep") {
      send_text(R"({"id":)" + std::to_string(id) + R"(,"result":{"targetInfo":)" + deep() +
                R"(},"sessionId":")" + session + R"("})");
      event("Runtime.bindingCalled", {{"name", "cefTitle"}, {"payload", "after the deep one"}},
            "session-1");
    } else if (method == "Target.getTargetInfo") {
      bool browser = session.empty();
      reply(id, {{"targetInfo",
                  {{"targetId", browser ? "browser" : kTarget},
                   {"type", browser ? "browser" : "page"},
                   {"url", browser ? "" : url_}}}});
    } else if (method == "Target.closeTarget" && play_ == "paused-at-close") {
      event("Fetch.requestPaused",
            {{"requestId", "late-1"},
             {"frameId", kTarget},
             {"resourceType", "Fetch"},
             {"request",
              {{"url", "http://wendra.localhost/late"},
               {"method", "GET"},
               {"headers", Json::object()}}}},
            "session-1");
      reply(id, {{"success", true}});
      event("Target.targetDestroyed", {{"targetId", kTarget}}); // and ends only with its pipe
    } else if (method == "Target.closeTarget") {
      const std::string target = params.value("targetId", std::string());
      reply(id, {{"success", true}});
      event("Target.targetDestroyed", {{"targetId", target}});
      if (--open_targets_ == 0) {
        std::_Exit(0); // its last window closed: Chromium ends
      }
    } else if (method == "Browser.close") {
      reply(id, Json::object());
      std::_Exit(0);
    } else {
      reply(id, Json::object());
    }
  }

private:
  void reply(long id, Json result) { send({{"id", id}, {"result", std::move(result)}}); }

  // A new page target in a window of its own, told as Chromium tells it.
  void open_target() {
    const std::string target = "page-" + std::to_string(++targets_);
    ++open_targets_;
    event("Target.targetCreated", {{"targetInfo",
                                    {{"targetId", target},
                                     {"type", "page"},
                                     {"attached", play_ == "attached-first"},
                                     {"url", "about:blank"}}}});
  }

  void attach(long id) {
    ++attaches_;
    if (play_ == "refuse-tools-attach" && attaches_ == 2) {
      send({{"id", id},
            {"error", {{"code", -32602}, {"message", "No target with given id found"}}}});
      return;
    }
    reply(id, {{"sessionId", "session-" + std::to_string(attaches_)}});
  }

  void navigate(long id, const std::string& url, const std::string& session) {
    url_ = url;
    event("Page.frameNavigated",
          {{"frame", {{"id", kTarget}, {"loaderId", "loader"}, {"url", url}}}}, session);
    reply(id, {{"frameId", kTarget}, {"loaderId", "loader"}});
    event("Runtime.bindingCalled", {{"name", "cefTitle"}, {"payload", "fake page"}}, session);
    event("Page.loadEventFired", {{"timestamp", 1.0}}, session);
    if (play_ == "malformed") {
      for (const auto& message : fake_chromium::kBurst) {
        send_text(message.text);
      }
      event("Runtime.bindingCalled", {{"name", "cefTitle"}, {"payload", "after the burst"}},
            session);
    }
    if (play_ == "unreadable-paused") {
      for (const auto& message : fake_chromium::kUnreadablePaused) {
        std::string text = message.text;
        if (std::size_t at = text.find("DEEP"); at != std::string::npos) {
          text.replace(at, 4, deep());
        }
        send_text(text);
      }
      event("Runtime.bindingCalled", {{"name", "cefTitle"}, {"payload", "after the paused ones"}},
            session);
    }
  }

  // "pause <request id> <resource type> <url>": the page's request, paused for the backend.
  static void pause(const std::string& script, const std::string& session) {
    std::istringstream words(script);
    std::string word, request_id, type, url;
    words >> word >> request_id >> type >> url;
    event("Fetch.requestPaused",
          {{"requestId", request_id},
           {"frameId", kTarget},
           {"resourceType", type},
           {"request", {{"url", url}, {"method", "GET"}, {"headers", Json::object()}}}},
          session);
  }

  // A script's first line: the backend adds the script's source name after it.
  static std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

  // An array nested 100,000 levels deep.
  static std::string deep() { return std::string(100000, '[') + std::string(100000, ']'); }

  std::string play_;
  std::ofstream log_;
  int attaches_ = 0;
  int targets_ = 0;      // page targets opened so far
  int open_targets_ = 0; // of those, not yet closed
  std::string url_;
};

} // namespace

int main() {
  FakeChromium chromium;
  std::string buffer;
  char chunk[4096];
  while (true) {
    ssize_t n = ::read(kCommands, chunk, sizeof chunk);
    if (n <= 0) {
      return 0; // the backend closed the pipe: Chromium ends
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = buffer.find('\0')) != std::string::npos;) {
      Json command = Json::parse(buffer.substr(0, end), nullptr, false);
      buffer.erase(0, end + 1);
      if (command.is_object()) {
        chromium.handle(command);
      }
    }
  }
}
