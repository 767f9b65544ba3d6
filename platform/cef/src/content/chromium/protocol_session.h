// The DevTools protocol over one Chromium process: commands with their replies, and events,
// each in the browser's own session or a target's flat session (`sessionId`).
#pragma once

#include "content/chromium/chromium_process.h"
#include "core/mutex.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cef_engine {

using Json = nlohmann::json;

// A command's reply: its "result", or the "error" object when it failed (then `failed`).
struct Reply {
  bool failed = false;
  Json value;
};

// Lives as long as its process: replies and events come on the process's reader thread; `send`
// may be called from any thread. `mutex_` guards the waiting replies; no callback runs under it.
class ProtocolConnection {
public:
  using OnReply = std::function<void(Reply)>;
  // An event: method, params, and the session it came in ("" for the browser's own).
  using OnEvent = std::function<void(const std::string&, const Json&, const std::string&)>;
  using OnEnd = std::function<void(ProcessEnd)>;

  bool start(const std::vector<std::string>& arguments, bool show_output, OnEvent on_event,
             OnEnd on_end);
  // Sends a command; `on_reply` (optional) runs on the reader thread. False when the pipe is
  // closed (then `on_reply` never runs).
  bool send(const std::string& method, Json params, const std::string& session = {},
            OnReply on_reply = {});
  void stop(int grace_ms) { process_.stop(grace_ms); }
  pid_t pid() const { return process_.pid(); }

private:
  void receive(std::string_view text);

  ChromiumProcess process_;
  OnEvent on_event_;
  Mutex mutex_;
  long next_id_ GUARDED_BY(mutex_) = 1;
  std::map<long, OnReply> waiting_ GUARDED_BY(mutex_);
};

} // namespace cef_engine
