// A responder for protocol tests that records what it was answered, from any thread.
#pragma once

#include "wendra/protocol.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace wendra::test {

class Recording {
public:
  ProtocolResponder responder();

  // Waits until the responder was answered or dropped; answers the response, none if dropped.
  std::optional<HttpResponse> wait();

  int answers() const;
  int drops() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::optional<HttpResponse> response_;
  int answers_ = 0;
  int drops_ = 0;
};

// A request with `method` to `uri`, with the given headers and body.
HttpRequest request(std::string_view method, std::string uri,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> headers,
                    std::string_view body = "");

std::string body_text(const HttpResponse& response);
std::string header(const HttpResponse& response, std::string_view name);

} // namespace wendra::test
