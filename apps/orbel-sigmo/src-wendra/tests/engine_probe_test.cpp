#include "engine_probe.h"

#include "engine_fixtures.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orbel_sigmo {

// For failure messages of the outcome comparisons.
std::ostream& operator<<(std::ostream& out, const ProbeOutcome& outcome) {
  // Lets gtest print an outcome when a comparison fails; a failure shows its message in quotes.
  if (std::holds_alternative<EngineRunning>(outcome))
    return out << "running";
  if (std::holds_alternative<EngineAbsent>(outcome))
    return out << "absent";
  return out << "failure \"" << std::get<ProbeFailure>(outcome).message << "\"";
}

namespace {

using namespace std::chrono_literals;
using testing::EngineStandIn;
using testing::RawServer;
using testing::TempFolder;

const ProbeOutcome running = EngineRunning{};
const ProbeOutcome absent = EngineAbsent{};
// Turns a message constant into a failure outcome to compare against.
ProbeOutcome failed(std::string_view message) {
  return ProbeFailure{std::string(message)};
}

const std::string own_health = R"({"product":"orbel-sigmo","desktop_protocol":1})";

// Every test starts with port 9860 free and a session token in a home of its own.
class Probe : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(testing::port_9860_in_use()) << "port 9860 is taken by a process outside the test";
    if (const char* value = std::getenv("SIGMO_GUI_HOME"))
      saved_home_ = value;
    setenv("SIGMO_GUI_HOME", home_.path().c_str(), 1);
    home_.write("gui-session", "tok-1\n");
  }
  // setenv changes the whole process, so the previous home is put back, or the variable removed,
  // for later tests.
  void TearDown() override {
    if (saved_home_)
      setenv("SIGMO_GUI_HOME", saved_home_->c_str(), 1);
    else
      unsetenv("SIGMO_GUI_HOME");
  }

  // Both modes, which agree on everything but transport failures of /health.
  void expect_in_both_modes(const ProbeOutcome& expected, const std::string& what) {
    EXPECT_EQ(probe_running_engine(false), expected) << what;
    EXPECT_EQ(probe_running_engine(true), expected) << what << " (waiting)";
  }

  TempFolder home_;
  std::optional<std::string> saved_home_;
};

TEST_F(Probe, NothingListeningIsAbsent) {
  expect_in_both_modes(absent, "closed port");
}

TEST_F(Probe, SilenceFailsTheFirstProbeAndMeansNotUpWhileWaiting) {
  const auto server = RawServer::silent();
  const auto start = std::chrono::steady_clock::now();
  // The kernel completes the connection but no byte comes, so each request hits its 1 s limit:
  // without waiting that is an unavailable endpoint, while waiting it means not up yet. Two probes
  // take at least 1.9 s.
  EXPECT_EQ(probe_running_engine(false), failed(endpoint_unavailable_message));
  EXPECT_EQ(probe_running_engine(true), absent);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 1900ms);
  EXPECT_LT(elapsed, 3s); // one time limit of 1 s per request
}

TEST_F(Probe, MalformedOrCutShortAnswers) {
  {
    // A head that is not HTTP counts like silence in both modes.
    const auto server = RawServer::replying("garbage\r\n\r\n");
    EXPECT_EQ(probe_running_engine(false), failed(endpoint_unavailable_message));
    EXPECT_EQ(probe_running_engine(true), absent);
  }
  {
    // The head is complete, the body is not: a failed read of the body.
    const auto server = RawServer::replying("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"
                                            R"({"product":"orbel-sigmo")");
    // Content-Length promises 100 bytes but fewer arrive before the connection closes.
    expect_in_both_modes(failed(invalid_health_message), "body cut short");
  }
}

TEST_F(Probe, HealthAnswers) {
  struct Case {
    int status;
    std::string body;
    ProbeOutcome expected;
  };
  const auto foreign = failed(foreign_service_message);
  // Any non-200 status is an unavailable endpoint; a 200 body that is not one JSON value, or a
  // 204, is invalid; a readable body that is not the object naming orbel-sigmo with integer
  // protocol 1 is foreign.
  const std::vector<Case> cases = {
      {500, own_health, failed(endpoint_unavailable_message)},
      {503, own_health, failed(endpoint_unavailable_message)},
      {404, "not found", failed(endpoint_unavailable_message)},
      {200, "not json", failed(invalid_health_message)},
      {200, "", failed(invalid_health_message)},
      {200, own_health + " {}", failed(invalid_health_message)},
      {200, "\xEF\xBB\xBF" + own_health, failed(invalid_health_message)},
      {200, std::string(1000, '[') + std::string(1000, ']'), failed(invalid_health_message)},
      {200, own_health, running},
      {200, " \n" + own_health + "\r\n ", running},
      {200, R"({"version":"9","desktop_protocol":1,"product":"orbel-sigmo","x":[null]})", running},
      {200,
       R"({"product":"orbel-sigmo","desktop_protocol":1,"note":"bad )"
       "\xff\xfe"
       R"("})",
       running}, // invalid UTF-8 is replaced, not refused
      {204, "", failed(invalid_health_message)},
      {200, R"({"product":"orbel-sigmo","desktop_protocol":1.0})", foreign},
      {200, R"({"product":"orbel-sigmo","desktop_protocol":1e0})", foreign},
      {200, R"({"product":"orbel-sigmo","desktop_protocol":"1"})", foreign},
      {200, R"({"product":"orbel-sigmo","desktop_protocol":2})", foreign},
      {200, R"({"product":"orbel-sigmo","desktop_protocol":true})", foreign},
      {200, R"({"product":"orbel-sigmo"})", foreign},
      {200, R"({"product":"Orbel-Sigmo","desktop_protocol":1})", foreign},
      {200, R"({"desktop_protocol":1})", foreign},
      {200, "[" + own_health + "]", foreign},
      {200, "1", foreign},
  };
  EngineStandIn server;
  for (const auto& c : cases) {
    server.answer_health(c.status, c.body);
    expect_in_both_modes(c.expected, std::to_string(c.status) + " " + c.body);
  }
}

TEST_F(Probe, ProxySettingsAreNotConsulted) {
  EngineStandIn server;
  server.answer_health(200, own_health);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY"})
    setenv(name, "http://127.0.0.1:9/", 1);
  unsetenv("no_proxy");
  const auto outcome = probe_running_engine(false);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY"})
    unsetenv(name);
  EXPECT_EQ(outcome, running);
}

// The outcome of a probe whose answer decided it, not the machine's speed. A probe that ends
// before its first request's 1 s time limit could have passed was decided by the answer, and so
// was one that found the engine running. Any other may have met the limit while a loaded machine
// moved the body, which proves nothing about the body: it is made again.
std::optional<ProbeOutcome> probe_decided_by_the_answer() {
  // Up to 20 tries: a probe that fails after 1.3 s is repeated, while one that fails after 0.4 s
  // or finds the engine running is returned.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    auto outcome = probe_running_engine(false);
    if (outcome == running || std::chrono::steady_clock::now() - start < 1s)
      return outcome;
  }
  return std::nullopt;
}

TEST_F(Probe, HealthBodiesUpTo10MiB) {
  constexpr std::size_t limit = 10 * 1024 * 1024;
  const std::string head = R"({"product":"orbel-sigmo","desktop_protocol":1,"pad":")";
  // Head, then limit minus head minus 2 x's, then the two closing characters: exactly 10 MiB.
  std::string body = head + std::string(limit - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(body.size(), limit);
  EngineStandIn server;
  server.answer_health(200, body);
  const auto at_the_limit = probe_decided_by_the_answer();
  ASSERT_TRUE(at_the_limit) << "no probe of 20 ended within its time limit";
  EXPECT_EQ(*at_the_limit, running);

  // One more x inside the pad string puts the body one byte over the limit, which must read as
  // invalid.
  body.insert(head.size(), "x");
  server.answer_health(200, body);
  const auto past_the_limit = probe_decided_by_the_answer();
  ASSERT_TRUE(past_the_limit) << "no probe of 20 ended within its time limit";
  EXPECT_EQ(*past_the_limit, failed(invalid_health_message));
}

TEST_F(Probe, OwnershipSendsTheTokenAndTheAnswerDecides) {
  EngineStandIn server;
  server.answer_health(200, own_health);
  EXPECT_EQ(probe_running_engine(false), running);

  // The token is read again for each probe and sent with its spaces and newline trimmed.
  home_.write("gui-session", " rewritten \n");
  server.answer_status(401);
  expect_in_both_modes(failed(other_workspace_message), "token refused");

  // A 200 arriving after the 1 s limit still counts as a refused token, not as running.
  server.answer_status(200, 1500ms); // no answer within the time limit
  EXPECT_EQ(probe_running_engine(false), failed(other_workspace_message));

  // One header from the first probe, two from the 401 case in both modes, one from the delayed
  // case.
  const std::vector<std::optional<std::string>> sent = {"tok-1", "rewritten", "rewritten",
                                                        "rewritten"};
  EXPECT_EQ(server.session_headers(), sent);
}

TEST_F(Probe, WithoutASessionFileTheHeaderIsSentEmpty) {
  std::filesystem::remove(home_.path() / "gui-session");
  std::mutex mutex;
  std::vector<std::string> heads; // guarded by mutex: the server's thread appends
  // Records each request head and answers /health with the own identity, anything else with an
  // empty object.
  const auto server = RawServer::replying([&](const std::string& head) {
    std::lock_guard lock(mutex);
    heads.push_back(head);
    const std::string body = head.starts_with("GET /health ") ? own_health : "{}";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  });
  EXPECT_EQ(probe_running_engine(false), running);
  std::lock_guard lock(mutex);
  // Exactly two requests: /health with no session header, then /v1/status with the header present
  // and empty.
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_TRUE(heads[1].starts_with("GET /v1/status HTTP/1.1\r\n")) << heads[1];
  EXPECT_NE(heads[1].find("\r\nX-Sigmo-Gui-Session:\r\n"), std::string::npos) << heads[1];
  EXPECT_EQ(heads[0].find("X-Sigmo-Gui-Session"), std::string::npos) << heads[0];
}

TEST_F(Probe, ATokenThatCannotBeAHeaderValueIsNeverSent) {
  EngineStandIn server;
  server.answer_health(200, own_health);
  home_.write("gui-session", "line\r\nX-Injected: 1");
  EXPECT_EQ(probe_running_engine(false), failed(other_workspace_message));
  EXPECT_TRUE(server.session_headers().empty());
}

} // namespace
} // namespace orbel_sigmo
