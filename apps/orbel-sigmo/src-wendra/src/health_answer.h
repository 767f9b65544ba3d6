// Reading the body of the local engine's /health answer: does it name this product and protocol?
//
// Whatever listens on the engine's port writes this body, so the reader is bounded: it builds no
// tree, keeps only the two members it needs, refuses nesting deeper than `max_health_depth`, and
// its work grows linearly with the body (which the probe has already limited to 10 MiB).
// Keeps no state; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace orbel_sigmo {

// Deeper than any answer of this engine needs; past it the body counts as unreadable.
inline constexpr std::size_t max_health_depth = 64;

enum class HealthIdentity {
  Own,        // an object whose `product` is "orbel-sigmo" and `desktop_protocol` the integer 1
  Foreign,    // one JSON value, but not that
  Unreadable, // not one JSON value (white space around it aside), a byte-order mark included
};

HealthIdentity read_health_identity(std::string_view body);

} // namespace orbel_sigmo
