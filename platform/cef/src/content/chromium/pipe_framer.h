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
  // A message, valid for the call only.
  using OnMessage = std::function<void(std::string_view)>;

  // Adds the bytes of one read; `on_message` gets each message they complete, in order. Only
  // these bytes are searched, so a message spread over many reads is looked at once and copied
  // once, however long it is.
  void feed(std::string_view bytes, const OnMessage& on_message);
  // Bytes of a message not yet ended.
  std::size_t pending() const { return partial_.size(); }
  // The memory kept for the next message that spans reads.
  std::size_t kept_bytes() const { return partial_.capacity(); }

private:
  // The start of a message not yet ended. The reader thread frames every message of its pipe
  // here: its memory is kept for the next message while it is small (reused_buffer.h).
  std::string partial_;
};

} // namespace cef_engine
