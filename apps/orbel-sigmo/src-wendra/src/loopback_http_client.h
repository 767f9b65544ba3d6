// Plain HTTP GET to a loopback address, for the start-up probe of the local engine.
//
// Each request opens a connection of its own, consults no proxy, and has one total time limit
// for connecting, sending and receiving together. The outcome tells apart the four cases the
// probe needs: the connection could not be made, another transport failure before the answer's
// head, or an answer (with its body, or the reason the body could not be had).
//
// Any thread may call it; requests share nothing.
#pragma once

#include "lib/http.h"
#include "lib/result.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orbel_sigmo {

struct ExtraHeader {
  std::string_view name;
  sigmo::HeaderValue value; // may be empty: the header is then sent with an empty value
};

enum class BodyMode {
  Read, // read the body, up to `body_limit` bytes
  Skip, // stop once the answer's head is in; the body is not read
};

struct LoopbackGet {
  std::string url; // "http://127.0.0.1:<port>/<path>"
  std::optional<ExtraHeader> header;
  std::chrono::milliseconds time_limit{1000};
  BodyMode body_mode = BodyMode::Read;
  std::size_t body_limit = 0;
};

// Refused, or not accepted within the time limit.
struct ConnectionFailed {
  std::string reason;
};
// The connection was made, but no complete answer head came back: a send or receive failure, the
// time limit passing, a malformed reply.
struct TransportFailed {
  std::string reason;
};

enum class BodyFailure {
  TooLong,    // more than the body limit
  ReadFailed, // the connection failed or the time limit passed during the body
};

struct HttpAnswer {
  long status = 0;
  // The body's bytes as received; empty when the request skipped it.
  sigmo::Result<std::string, BodyFailure> body = std::string();
};

using LoopbackOutcome = std::variant<ConnectionFailed, TransportFailed, HttpAnswer>;

LoopbackOutcome loopback_get(const LoopbackGet& request);

} // namespace orbel_sigmo
