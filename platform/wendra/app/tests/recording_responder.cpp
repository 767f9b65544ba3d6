/*
 * Turns a ProtocolResponder's outcome into state that a test thread can wait on. responder()
 * builds one whose answer callable stores the response and whose dropped callable only counts;
 * each works under mutex_ and then calls notify_all, and wait() sleeps on done_ until either count
 * is above zero. The lambdas capture this, so the Recording must outlive every responder it made.
 * request, body_text and header build and read messages for tests.
 */
#include "recording_responder.h"

#include <chrono>
#include <memory>

namespace wendra::test {

ProtocolResponder Recording::responder() {
  return ProtocolResponder(
      [this](HttpResponse response) {
        std::lock_guard lock(mutex_);
        ++answers_;
        response_ = std::move(response);
        done_.notify_all();
      },
      [this] {
        std::lock_guard lock(mutex_);
        ++drops_;
        done_.notify_all();
      });
}

std::optional<HttpResponse> Recording::wait() {
  std::unique_lock lock(mutex_);
  // Gives up after 30 seconds. On a timeout, or when only drops came, response_ is still empty and
  // the result has no value.
  done_.wait_for(lock, std::chrono::seconds(30), [&] { return answers_ + drops_ > 0; });
  return response_;
}

int Recording::answers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

int Recording::drops() const {
  std::lock_guard lock(mutex_);
  return drops_;
}

HttpRequest request(std::string_view method, std::string uri,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> headers,
                    std::string_view body) {
  HttpRequest request;
  request.method = sigmo::Method::parse(method).value();
  request.uri = std::move(uri);
  for (auto [name, value] : headers)
    request.headers.append(name, value).value();
  request.body.assign(body.begin(), body.end());
  return request;
}

std::string body_text(const HttpResponse& response) {
  auto bytes = response.body.bytes();
  return {bytes.begin(), bytes.end()};
}

std::string header(const HttpResponse& response, std::string_view name) {
  const auto* value = response.headers.first(name);
  // A header that is absent reads as the empty string, the same as one present with an empty
  // value.
  return value ? std::string(value->bytes()) : std::string();
}

} // namespace wendra::test
