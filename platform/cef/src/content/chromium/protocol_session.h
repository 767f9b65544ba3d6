// The DevTools protocol's commands and what comes back, apart from the pipe that carries them:
// each command gets an id of its own, a reply goes to what waits for its id, every other message
// is an event, in the browser's own session or a target's flat session (`sessionId`).
#pragma once

#include "content/chromium/message_reading.h"
#include "content/chromium/protocol_fields.h"
#include "core/mutex.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace cef_engine {

// A command's reply: its "result", or the "error" object when it failed (then `failed`). Either
// is an object.
struct Reply {
  bool failed = false;
  Json value;
};

// Chromium's messages are checked before they are routed: one of the wrong shape (not a JSON
// object, nested too deeply; an id that is not an integer; a method or sessionId that is not a
// string; params, result or error that is not an object; neither id nor method) is dropped and
// said once per kind (report_malformed). Unpaired surrogate escapes read as U+FFFD
// (message_reading.h). A reply whose result or error has the wrong shape still ends the wait for
// its id, answered as failed, and so does one that cannot be read at all but whose id can, so
// nothing waits for ever; an event that cannot be read is handed on as far as it can be read, so
// that what it asks for can still be answered.
//
// Any thread: `mutex_` guards the ids and the waiting replies, and no callback runs under it.
// Messages are received on one thread at a time (the pipe's reader), which alone touches
// `rewritten_`; replies and events are handed on on that thread.
class ProtocolSession {
public:
  using OnReply = std::function<void(Reply)>;
  // An event: method, params, and the session it came in ("" for the browser's own).
  using OnEvent = std::function<void(const std::string&, const Json&, const std::string&)>;

  // An event that could not be read whole: its method, and the session and request id where
  // those could be read.
  using OnUnreadableEvent = std::function<void(const MessageOutline&)>;

  // Set before the first message is received.
  void set_on_event(OnEvent on_event) { on_event_ = std::move(on_event); }
  void set_on_unreadable_event(OnUnreadableEvent on_unreadable) {
    on_unreadable_ = std::move(on_unreadable);
  }
  // A command's text, with an id of its own; `on_reply` (optional) waits for that id's reply.
  struct Command {
    long id = 0;
    std::string text;
  };
  Command command(const std::string& method, Json params, const std::string& session,
                  OnReply on_reply);
  // The command could not be sent: nothing waits for its reply.
  void withdraw(long id);
  // One message from Chromium; one thread at a time (the pipe's reader).
  void receive(std::string_view text);
  // No reply will come any more (the pipe closed): the waiting callbacks are released unrun.
  void drop_waiting();

private:
  void receive_reply(const Json& message);
  void receive_event(const Json& message);
  void receive_unreadable(const MessageOutline& outline);
  OnReply take_waiting(long id);

  OnEvent on_event_;
  OnUnreadableEvent on_unreadable_;
  // The memory for a message's text with its escapes rewritten, kept for the next message while
  // it is small, as the pipe's framer keeps its own (reused_buffer.h).
  std::string rewritten_;
  Mutex mutex_;
  long next_id_ GUARDED_BY(mutex_) = 1;
  std::map<long, OnReply> waiting_ GUARDED_BY(mutex_);
};

} // namespace cef_engine
