// The Chromium backend's reading of its pipe over arbitrary bytes: the bytes are framed into
// messages (the same ones whatever the reads they arrive in), each message is routed by the
// protocol session (a reply to its waiter at most once, an event handed on, nothing else), and
// every event and reply the backend acts on is read by its reader. No reading throws; each answers
// a value or a kind of fault; the kinds stay few (their texts are the backend's own); and what
// reads without fault reads the same again after a round trip through its JSON text. The text
// pass over unpaired surrogate escapes keeps the length, rewrites nothing but such escapes' digits,
// leaves nothing to rewrite again, and changes nothing a strict reading reads; a message is read
// as the strict reading reads it, unless it nests too deeply.
#include "fuzz_input.h"

#include "content/chromium/message_reading.h"
#include "content/chromium/pipe_framer.h"
#include "content/chromium/protocol_events.h"
#include "content/chromium/protocol_session.h"
#include "content/chromium/surrogate_escapes.h"

#include <set>
#include <string>
#include <vector>

namespace {

using namespace cef_engine;
using sigmo::fuzz::check;

// Every kind of fault met in the run: a kind made of a message's own text would grow this, and
// the backend's set of kinds said, without bound.
std::set<std::string>& kinds_met() {
  static auto* kinds = new std::set<std::string>;
  return *kinds;
}

template <class T> void note(const sigmo::Result<T, Malformed>& read) {
  if (!read) {
    check(!read.error().kind.empty(), "a fault has a kind");
    kinds_met().insert(read.error().kind);
    check(kinds_met().size() < 100, "the kinds of fault are few");
  }
}

// Reads what the backend reads of an event, and again from its params' JSON text.
void read_event(const std::string& method, const Json& params, const std::string& session) {
  check(params.is_object(), "an event's params are an object");
  const Json again = Json::parse(params.dump());
  if (session.empty()) {
    auto event = read_browser_event(method, params);
    note(event);
    check(event == read_browser_event(method, again), "a browser event reads the same again");
  } else if (session == "tools") {
    // The runtime's own session: passed on whole, as the backend passes it.
    Json message = {{"method", method}, {"params", params}};
    check(Json::parse(message.dump()) == message, "a passed-on event survives its text");
  } else {
    auto event = read_page_event(method, params);
    note(event);
    check(event == read_page_event(method, again), "a page event reads the same again");
  }
}

void read_reply(int id, const Reply& reply) {
  check(reply.value.is_object(), "a reply's value is an object");
  Reply again{reply.failed, Json::parse(reply.value.dump())};
  if (id == 1) {
    auto session = read_attached_session(reply);
    note(session);
    check(session == read_attached_session(again), "an attach reply reads the same again");
  } else if (id == 2) {
    auto window = read_window_id(reply);
    note(window);
    check(window == read_window_id(again), "a window reply reads the same again");
  } else {
    auto error = read_navigation_error(reply);
    note(error);
    check(error == read_navigation_error(again), "a navigation reply reads the same again");
  }
}

void check_surrogate_pass(std::string_view text) {
  std::string rewritten;
  const std::string_view out = with_unpaired_surrogates_replaced(text, rewritten);
  check(out.size() == text.size(), "the pass keeps the length");
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (out[at] != text[at]) {
      // Only the digits of an escape "\uXXXX" change, to "fffd".
      std::size_t start = at >= 2 && out.substr(at - 2, 2) == "\\u" ? at - 2 : text.size();
      check(start < text.size() && out.substr(start, 6) == "\\ufffd",
            "the pass rewrites only an escape's digits");
      at = start + 5;
    }
  }
  std::string again;
  check(with_unpaired_surrogates_replaced(out, again).data() == out.data(),
        "the pass leaves nothing to rewrite");
  const Json strict = Json::parse(text, nullptr, false);
  std::string kept;
  auto read = read_message(text, kept);
  if (strict.is_object()) {
    check(read ? *read == strict : read.error().fault.kind.starts_with("nested deeper"),
          "a message a strict reading reads is read the same");
  }
  if (!read) {
    check(read.error().outline == outline_of(out), "the outline is read from the rewritten text");
  }
}

std::vector<std::string> framed(std::string_view bytes, std::size_t read_size) {
  PipeFramer framer;
  std::vector<std::string> messages;
  for (std::size_t at = 0; at < bytes.size(); at += read_size) {
    framer.feed(bytes.substr(at, read_size),
                [&](std::string_view message) { messages.emplace_back(message); });
  }
  return messages;
}

} // namespace

// The input is the pipe's bytes: messages, each ended by a NUL. Commands 1 to 3 wait for their
// replies: an attach, a window look-up, a navigation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> messages = framed(bytes, bytes.size() + 1);
  check(framed(bytes, 1) == messages && framed(bytes, 7) == messages,
        "the messages are the same whatever the reads");

  ProtocolSession session;
  int answered[4] = {};
  int handed_on = 0;
  session.set_on_event([&](const std::string& method, const Json& params, const std::string& in) {
    ++handed_on;
    read_event(method, params, in);
  });
  session.set_on_unreadable_event([&](const MessageOutline& outline) {
    ++handed_on;
    check(!outline.method.empty() && !outline.id, "an unreadable event has a method, no id");
  });
  for (int id = 1; id <= 3; ++id) {
    ProtocolSession::Command command =
        session.command("Target.attachToTarget", Json::object(), {}, [&, id](Reply reply) {
          ++answered[id];
          ++handed_on;
          read_reply(id, reply);
        });
    check(command.id == id, "commands are numbered from 1");
  }
  for (const std::string& message : messages) {
    check_surrogate_pass(message);
    const int before = handed_on;
    session.receive(message);
    check(handed_on - before <= 1, "a message is handed on at most once");
  }
  for (int id = 1; id <= 3; ++id) {
    check(answered[id] <= 1, "a reply reaches its waiter at most once");
  }
  return 0;
}
