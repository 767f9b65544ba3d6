// The error answer of runtime operations.
#pragma once

#include <string>
#include <utility>

namespace wendra {

struct RuntimeError {
  enum class Kind {
    FailedToSendMessage,    // the UI side found no such window or web view
    FailedToReceiveMessage, // the reply channel closed without a value
    Other,                  // the framework's own errors; `message` says what
  };

  Kind kind = Kind::Other;
  std::string message;

  static RuntimeError failed_to_send_message() { return {Kind::FailedToSendMessage, {}}; }
  static RuntimeError failed_to_receive_message() { return {Kind::FailedToReceiveMessage, {}}; }
  static RuntimeError other(std::string message) { return {Kind::Other, std::move(message)}; }

  // A readable English sentence, for logs.
  std::string describe() const {
    switch (kind) {
    case Kind::FailedToSendMessage:
      return "failed to send message to the UI thread";
    case Kind::FailedToReceiveMessage:
      return "failed to receive message from the UI thread";
    case Kind::Other:
      break;
    }
    return message;
  }

  friend bool operator==(const RuntimeError&, const RuntimeError&) = default;
};

} // namespace wendra
