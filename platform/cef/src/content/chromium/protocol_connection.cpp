/*
 * Joins one Chromium process's pipe to one protocol session: each message the reader thread
 * receives goes to the session, and each command the session builds is written to the pipe.
 */
#include "content/chromium/protocol_connection.h"

namespace cef_engine {

bool ProtocolConnection::start(const std::vector<std::string>& arguments, bool show_output,
                               OnEvent on_event, OnUnreadableEvent on_unreadable, OnEnd on_end) {
  session_.set_on_event(std::move(on_event));
  session_.set_on_unreadable_event(std::move(on_unreadable));
  return process_.start(
      arguments, show_output, [this](std::string_view text) { session_.receive(text); },
      [this, on_end = std::move(on_end)](ProcessEnd end) {
        // The pipe has ended, so waiting reply callbacks are released unrun before on_end is told.
        session_.drop_waiting();
        on_end(end);
      });
}

bool ProtocolConnection::send(const std::string& method, Json params, const std::string& session,
                              OnReply on_reply) {
  ProtocolSession::Command command =
      session_.command(method, std::move(params), session, std::move(on_reply));
  if (process_.write(command.text)) {
    return true;
  }
  session_.withdraw(command.id);
  return false;
}

} // namespace cef_engine
