/*
 * Matches Chromium's messages with the commands sent. command numbers each command and records its
 * reply callback under the mutex. receive reads a message and passes it to receive_reply when it
 * has an "id" or to receive_event when it has a "method". take_waiting removes a callback under
 * the lock so that it runs outside it. A message that cannot be read is routed by its outline, so
 * a reply whose id can be read still ends its wait.
 */
#include "content/chromium/protocol_session.h"

#include <limits>

namespace cef_engine {
namespace {

// The answer of a command whose reply had the wrong shape or could not be read.
Reply failed_reply() {
  // Shaped like an error object with `failed` set, so a callback reads it as it reads any failed
  // command.
  return {true, {{"code", -32000}, {"message", "Chromium's reply had the wrong shape"}}};
}

} // namespace

ProtocolSession::Command ProtocolSession::command(const std::string& method, Json params,
                                                  const std::string& session, OnReply on_reply) {
  long id = 0;
  {
    MutexLock lock(mutex_);
    // The callback is registered before the text is returned for writing, so even a reply that
    // arrives at once finds it waiting.
    id = next_id_++;
    if (on_reply) {
      waiting_.emplace(id, std::move(on_reply));
    }
  }
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) {
    // Only a target's session carries sessionId; commands to the browser's own session send none.
    message["sessionId"] = session;
  }
  return {id, message.dump()};
}

void ProtocolSession::withdraw(long id) {
  MutexLock lock(mutex_);
  waiting_.erase(id);
}

void ProtocolSession::drop_waiting() {
  std::map<long, OnReply> dropped;
  {
    MutexLock lock(mutex_);
    dropped.swap(waiting_);
  }
  dropped.clear(); // outside the lock: a callback's captures may hold anything
}

void ProtocolSession::receive(std::string_view text) {
  // rewritten_ is reused from one message to the next, which is why receive runs on one thread at
  // a time.
  auto read = read_message(text, rewritten_);
  if (!read) {
    report_malformed(read.error().fault);
    receive_unreadable(read.error().outline);
    return;
  }
  const Json& message = *read;
  // id is tested before method, so a message holding both is handled as a reply.
  if (message.contains("id")) {
    receive_reply(message);
  } else if (message.contains("method")) {
    receive_event(message);
  } else {
    report_malformed({"neither a reply nor an event"});
  }
}

void ProtocolSession::receive_unreadable(const MessageOutline& outline) {
  if (outline.id) {
    // Only a callback still waiting is answered; an id already answered, withdrawn or never sent
    // is ignored.
    if (OnReply waiting = take_waiting(static_cast<long>(*outline.id))) {
      waiting(failed_reply());
    }
  } else if (!outline.method.empty() && on_unreadable_) {
    on_unreadable_(outline);
  }
}

ProtocolSession::OnReply ProtocolSession::take_waiting(long id) {
  MutexLock lock(mutex_);
  auto it = waiting_.find(id);
  if (it == waiting_.end()) {
    return {};
  }
  OnReply reply = std::move(it->second);
  waiting_.erase(it);
  return reply;
}

void ProtocolSession::receive_reply(const Json& message) {
  const Json& id = message.at("id");
  if (!id.is_number_integer()) {
    report_malformed({"id is not an integer"});
    return;
  }
  if (id.is_number_unsigned() &&
      id.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
    return; // no command of ours has such an id
  }
  // A reply with neither result nor error counts as a success with an empty object.
  Reply reply{false, Json::object()};
  auto error = message.find("error");
  auto result = message.find("result");
  if (error != message.end()) {
    if (error->is_object()) {
      reply = {true, *error};
    } else {
      report_malformed({"error is not an object"});
      reply = failed_reply();
    }
  } else if (result != message.end()) {
    if (result->is_object()) {
      reply.value = *result;
    } else {
      report_malformed({"result is not an object"});
      reply = failed_reply();
    }
  }
  // Looked up after the reply is built and run with no lock held, so the callback may send further
  // commands.
  if (OnReply waiting = take_waiting(id.get<long>())) {
    waiting(std::move(reply));
  }
}

void ProtocolSession::receive_event(const Json& message) {
  const Json& method = message.at("method");
  auto session = message.find("sessionId");
  auto params = message.find("params");
  if (!method.is_string()) {
    report_malformed({"method is not a string"});
  } else if (session != message.end() && !session->is_string()) {
    report_malformed({"sessionId is not a string"});
  } else if (params != message.end() && !params->is_object()) {
    report_malformed({"params is not an object"});
  } else if (on_event_) {
    // Stands in for absent params so the callback always gets an object; never deleted, so it
    // stays valid on every later call.
    static const Json* no_params = new Json(Json::object());
    on_event_(method.get_ref<const std::string&>(), params != message.end() ? *params : *no_params,
              session != message.end() ? session->get_ref<const std::string&>() : std::string());
  }
}

} // namespace cef_engine
