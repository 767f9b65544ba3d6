// Who listens on the local engine's port: this installation's engine, nothing, or something
// that start-up must not go past.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace orbel_sigmo {

struct EngineRunning {
  friend bool operator==(EngineRunning, EngineRunning) = default;
};
// Nothing accepted the connection; while waiting for a launch, also: not answering yet.
struct EngineAbsent {
  friend bool operator==(EngineAbsent, EngineAbsent) = default;
};
// Start-up stops with this message.
struct ProbeFailure {
  std::string message;
  friend bool operator==(const ProbeFailure&, const ProbeFailure&) = default;
};

using ProbeOutcome = std::variant<EngineRunning, EngineAbsent, ProbeFailure>;

inline constexpr std::string_view endpoint_unavailable_message =
    "Sigmo endpoint is occupied or unavailable; no daemon was started";
inline constexpr std::string_view invalid_health_message = "Invalid Sigmo health response";
inline constexpr std::string_view foreign_service_message =
    "Port 9860 belongs to another service or an older Sigmo desktop";
inline constexpr std::string_view other_workspace_message =
    "Running Sigmo desktop belongs to another workspace";

// Asks GET /health who answers on 127.0.0.1:9860, then GET /v1/status whether it takes this
// installation's session token (read afresh). `wait_mode` is true while waiting for a just
// launched engine: a transport failure of /health then means "not up yet" rather than a failure.
// Each request has 1 s; blocks the calling thread for up to about 2 s. Keeps no state.
ProbeOutcome probe_running_engine(bool wait_mode);

} // namespace orbel_sigmo
