// One message's text read into JSON, and what can still be read of a message that cannot be read
// whole. Pure functions; any thread.
#pragma once

#include "content/chromium/protocol_fields.h"

#include "lib/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cef_engine {

// The deepest nesting of objects and arrays read, the message's own object counting as the first
// level. nlohmann copies and writes out a value by recursion: measured, 512 levels take about
// 2.5 MB of stack in the sanitizer build and a tenth of that optimised, where the reader thread
// has 8 MB; Chromium itself sends nothing deeper than about 300 (its own limit).
inline constexpr std::size_t kDeepestNesting = 512;

// The members that route a message, as far as they could be read from a text that is not JSON
// (or nests too deeply): "id", "method" and "sessionId" of the message's object, and the
// "requestId" of its "params". A member that could not be read is absent or empty.
struct MessageOutline {
  std::optional<std::int64_t> id;
  std::string method;
  std::string session;
  std::string request_id;
  friend bool operator==(const MessageOutline&, const MessageOutline&) = default;
};

struct Unreadable {
  Malformed fault;
  MessageOutline outline;
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};

// The message's object, its unpaired surrogate escapes read as U+FFFD (surrogate_escapes.h). A
// text that is not a JSON object, or nests deeper than kDeepestNesting, is Unreadable: "not a
// JSON object" or "nested deeper than 512 levels", with the outline of what it routes.
// `rewritten` is the memory for the text with its escapes rewritten, when it has any: a caller
// reading many messages keeps it from one to the next. It is left empty, its memory kept only
// while small (reused_buffer.h).
sigmo::Result<Json, Unreadable> read_message(std::string_view text, std::string& rewritten);

// The outline of `text`, read leniently: strings, brackets and the members named above, whatever
// else the text holds or lacks (bytes that are not UTF-8, any depth, a missing end).
MessageOutline outline_of(std::string_view text);

} // namespace cef_engine
