// The framing of Chromium's DevTools pipe: each message is a JSON text ended by a NUL byte, and a
// read from the pipe may hold part of a message, several messages, or the ends of both.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cef_engine {

// Lives on the pipe's reader thread; not shared.
class PipeFramer {
public:
  using OnMessage = std::function<void(std::string)>;

  // Adds the bytes of one read; `on_message` gets each message they complete, in order.
  void feed(std::string_view bytes, const OnMessage& on_message);
  // Bytes of a message not yet ended.
  std::size_t pending() const { return partial_.size(); }

private:
  std::string partial_;
};

} // namespace cef_engine
