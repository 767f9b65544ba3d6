/*
 * Decides who answers on the local engine's port with up to two loopback GETs: /health must return
 * a readable body naming this product and protocol, then /v1/status must accept this
 * installation's session token. The first check that does not pass decides the outcome, and only
 * an engine passing both counts as running.
 */
#include "engine_probe.h"

#include "health_answer.h"
#include "loopback_http_client.h"
#include "session.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace orbel_sigmo {

namespace {

// 10 MiB; a longer /health body is not read, and check_identity then reports it as an invalid
// health answer.
constexpr std::size_t health_body_limit = 10 * 1024 * 1024;
constexpr std::string_view session_header = "X-Sigmo-Gui-Session";

std::string endpoint_url(std::string_view path) {
  return std::string(local_engine_address) + std::string(path);
}

ProbeFailure failure(std::string_view message) {
  return ProbeFailure{std::string(message)};
}

// Returns none when the answer is this product's own, so probing goes on; an error status wins
// over whatever the body holds.
std::optional<ProbeOutcome> check_identity(const HttpAnswer& answer) {
  if (answer.status >= 400)
    return failure(endpoint_unavailable_message);
  if (!answer.body)
    return failure(invalid_health_message);
  switch (read_health_identity(*answer.body)) {
  case HealthIdentity::Own:
    return std::nullopt;
  case HealthIdentity::Foreign:
    return failure(foreign_service_message);
  case HealthIdentity::Unreadable:
    break;
  }
  return failure(invalid_health_message);
}

ProbeOutcome check_ownership() {
  // A token that cannot be a header value (a line break inside) is never sent: it would split
  // the request. The request has failed then, like any other.
  auto token = sigmo::HeaderValue::parse(read_gui_session());
  if (!token)
    return failure(other_workspace_message);
  LoopbackGet status;
  status.url = endpoint_url("/v1/status");
  status.header = ExtraHeader{session_header, *std::move(token)};
  status.body_mode = BodyMode::Skip;
  const auto outcome = loopback_get(status);
  const auto* answer = std::get_if<HttpAnswer>(&outcome);
  if (answer == nullptr || answer->status >= 400)
    return failure(other_workspace_message);
  return EngineRunning{};
}

} // namespace

ProbeOutcome probe_running_engine(bool wait_mode) {
  LoopbackGet health;
  health.url = endpoint_url("/health");
  health.body_limit = health_body_limit;
  const auto outcome = loopback_get(health);
  if (std::holds_alternative<ConnectionFailed>(outcome))
    return EngineAbsent{};
  // Connected, but no answer head came back; while waiting, a just launched engine may still be
  // starting up.
  if (std::holds_alternative<TransportFailed>(outcome)) {
    if (wait_mode)
      return EngineAbsent{};
    return failure(endpoint_unavailable_message);
  }
  if (auto miss = check_identity(std::get<HttpAnswer>(outcome)))
    return *std::move(miss);
  return check_ownership();
}

} // namespace orbel_sigmo
