// The start-up probe reading arbitrary /health answers (status and body) from a listener on the
// engine's port, with arbitrary /v1/status statuses: it never takes a foreign answer for this
// installation's engine, and every failure is one of its four messages for the right reason.
//
// The probe always asks 127.0.0.1:9860, so the target listens there: run it only while holding
// the port (the suites' "port9860" lock).
#include "fuzz_input.h"
#include "scratch_folder.h"

#include "engine_probe.h"

#include "lib/text.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using orbel_sigmo::ProbeFailure;
using sigmo::fuzz::check;

constexpr std::string_view token = "fuzz-token";

// What the listener answers; set by the run, read on the server's threads.
struct Answers {
  std::mutex mutex;
  int health_status = 200; // guarded by mutex
  std::string health_body; // guarded by mutex
  int status_status = 200; // guarded by mutex
};

// The listener and what it answers are never destroyed; an exit handler stops and joins the
// listener's thread.
Answers& answers() {
  static Answers* shared = new Answers;
  return *shared;
}

void start_listener() {
  static httplib::Server& server = *new httplib::Server;
  server.Get("/health", [](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(answers().mutex);
    response.status = answers().health_status;
    response.set_content(answers().health_body, "application/json");
  });
  server.Get("/v1/status", [](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(answers().mutex);
    const bool ours = request.get_header_value("X-Sigmo-Gui-Session") == token;
    response.status = ours ? answers().status_status : 403;
  });
  // SO_REUSEADDR, which httplib does not set on Linux: connections of an earlier listener on the
  // port linger in TIME_WAIT and would refuse the bind otherwise.
  server.set_socket_options([](int fd) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  check(server.bind_to_port("127.0.0.1", 9860), "the target can listen on 127.0.0.1:9860");
  static std::thread& listening = *new std::thread([] { server.listen_after_bind(); });
  while (!server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stopped and joined at exit, so nothing runs on the listener while the process ends.
  std::atexit([] {
    server.stop();
    listening.join();
  });

  ::setenv("SIGMO_GUI_HOME", sigmo::fuzz::scratch_folder().c_str(), 1);
  std::ofstream(sigmo::fuzz::scratch_folder() / "gui-session") << token;
}

// Whether the answer could be this installation's engine's: a JSON object naming the product and
// the integer protocol 1. The probe may refuse more (a leading byte-order mark, a body too deep
// to read), never less.
bool is_own_engine(std::string_view body) {
  const json health = json::parse(sigmo::utf8_lossy(body), nullptr, false);
  if (!health.is_object() || health.value("product", json()) != "orbel-sigmo")
    return false;
  const json protocol = health.value("desktop_protocol", json());
  return protocol.is_number_integer() && protocol == 1;
}

} // namespace

// The input is two bytes choosing the /health and /v1/status statuses, then the /health body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (start_listener(), true);
  (void)ready;
  if (size < 2)
    return 0;
  constexpr std::array<int, 6> statuses{200, 204, 301, 404, 500, 299};
  const int health_status = statuses[data[0] % statuses.size()];
  const int status_status = statuses[data[1] % statuses.size()];
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  {
    std::lock_guard lock(answers().mutex);
    answers().health_status = health_status;
    answers().health_body = std::string(body);
    answers().status_status = status_status;
  }

  const auto start = std::chrono::steady_clock::now();
  const orbel_sigmo::ProbeOutcome outcome = orbel_sigmo::probe_running_engine(false);
  // A request that ran into its 1 s limit (a loaded machine) failed for want of time, whatever
  // the answer would have been.
  if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(900))
    return 0;
  check(!std::holds_alternative<orbel_sigmo::EngineAbsent>(outcome),
        "a listener that answers is never absent");
  const bool own = health_status < 400 && is_own_engine(body);
  if (std::holds_alternative<orbel_sigmo::EngineRunning>(outcome)) {
    check(own && status_status < 400, "only this installation's engine counts as running");
    return 0;
  }
  const std::string& message = std::get<ProbeFailure>(outcome).message;
  if (message == orbel_sigmo::endpoint_unavailable_message) {
    check(health_status >= 400, "an error status means the endpoint is unavailable");
  } else if (message == orbel_sigmo::invalid_health_message) {
    // Also for an engine's answer that is too deep or large for the probe to read.
    check(health_status < 400, "a body is judged only with a success status");
  } else if (message == orbel_sigmo::foreign_service_message) {
    check(health_status < 400 && !own && json::accept(sigmo::utf8_lossy(body)),
          "a foreign service answered JSON that is not this engine's");
  } else {
    check(message == orbel_sigmo::other_workspace_message, "the failure is one of the four");
    check(own && status_status >= 400, "another workspace's engine refuses this token");
  }
  return 0;
}
