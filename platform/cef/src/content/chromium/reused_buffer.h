// A buffer the pipe's reader thread reuses from message to message (the framer's, the rewritten
// text's) keeps its memory for the next message only while it is small: the memory of a large
// message goes back once that message was handed on, so one 60 MB message does not stay resident
// for the pipe's whole life. Any thread; a buffer is its owner's alone.
#pragma once

#include <cstddef>
#include <string>

namespace cef_engine {

// Chromium's messages are mostly far smaller (events, replies). Above this, growing a buffer again
// for each message costs less than reading the message does (README: the figures).
inline constexpr std::size_t kKeptBufferBytes = 1024 * 1024;

// Empties `buffer` for the next message, keeping its memory only up to kKeptBufferBytes.
void empty_for_reuse(std::string& buffer);

// Empties a buffer for reuse when it leaves its scope, also by an exception (a receiver that
// threw).
class EmptiedOnExit {
public:
  explicit EmptiedOnExit(std::string& buffer) : buffer_(buffer) {}
  ~EmptiedOnExit() { empty_for_reuse(buffer_); }
  EmptiedOnExit(const EmptiedOnExit&) = delete;
  EmptiedOnExit& operator=(const EmptiedOnExit&) = delete;

private:
  std::string& buffer_;
};

} // namespace cef_engine
