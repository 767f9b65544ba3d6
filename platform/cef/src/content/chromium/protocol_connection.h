// The DevTools protocol over one Chromium process: its pipe (chromium_process.h) carrying the
// commands and messages of one protocol session (protocol_session.h).
#pragma once

#include "content/chromium/chromium_process.h"
#include "content/chromium/protocol_session.h"

#include <string>
#include <vector>

namespace cef_engine {

// Lives as long as its process: replies and events come on the process's reader thread; `send`
// may be called from any thread.
class ProtocolConnection {
public:
  using OnReply = ProtocolSession::OnReply;
  using OnEvent = ProtocolSession::OnEvent;
  using OnUnreadableEvent = ProtocolSession::OnUnreadableEvent;
  using OnEnd = std::function<void(ProcessEnd)>;

  bool start(const std::vector<std::string>& arguments, bool show_output, OnEvent on_event,
             OnUnreadableEvent on_unreadable, OnEnd on_end);
  // Sends a command; `on_reply` (optional) runs on the reader thread. False when the pipe is
  // closed (then `on_reply` never runs).
  bool send(const std::string& method, Json params, const std::string& session = {},
            OnReply on_reply = {});
  void stop(int grace_ms) { process_.stop(grace_ms); }
  pid_t pid() const { return process_.pid(); }

private:
  ChromiumProcess process_;
  ProtocolSession session_;
};

} // namespace cef_engine
