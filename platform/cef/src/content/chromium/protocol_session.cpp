#include "content/chromium/protocol_session.h"

namespace cef_engine {

bool ProtocolConnection::start(const std::vector<std::string>& arguments, bool show_output,
                               OnEvent on_event, OnEnd on_end) {
  on_event_ = std::move(on_event);
  return process_.start(
      arguments, show_output, [this](std::string_view text) { receive(text); },
      [this, on_end = std::move(on_end)](ProcessEnd end) {
        std::map<long, OnReply> dropped;
        {
          MutexLock lock(mutex_);
          dropped.swap(waiting_);
        }
        dropped.clear(); // replies that will never come: their callbacks are released unrun
        on_end(end);
      });
}

bool ProtocolConnection::send(const std::string& method, Json params, const std::string& session,
                              OnReply on_reply) {
  long id = 0;
  {
    MutexLock lock(mutex_);
    id = next_id_++;
    if (on_reply) {
      waiting_.emplace(id, std::move(on_reply));
    }
  }
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) {
    message["sessionId"] = session;
  }
  if (process_.write(message.dump())) {
    return true;
  }
  MutexLock lock(mutex_);
  waiting_.erase(id);
  return false;
}

void ProtocolConnection::receive(std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) {
    return;
  }
  std::string session = message.value("sessionId", std::string());
  if (message.contains("id")) {
    OnReply reply;
    {
      MutexLock lock(mutex_);
      if (!message["id"].is_number_integer()) {
        return;
      }
      auto it = waiting_.find(message["id"].get<long>());
      if (it == waiting_.end()) {
        return;
      }
      reply = std::move(it->second);
      waiting_.erase(it);
    }
    if (message.contains("error")) {
      reply({true, message["error"]});
    } else {
      reply({false, message.value("result", Json::object())});
    }
    return;
  }
  if (message.contains("method")) {
    on_event_(message["method"].get<std::string>(), message.value("params", Json::object()),
              session);
  }
}

} // namespace cef_engine
