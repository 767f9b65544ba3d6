// The application as a user starts it: build/bin/orbel-sigmo copied into a temporary
// installation with the local engine, its own home, cache and session folders, driven by the
// engine layer's scripted user and checked through its event log, standard error and exit code.
#include "engine_fixtures.h"
#include "engine_launch.h"
#include "engine_probe.h"
#include "session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orbel_sigmo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;
using testing::TempInstallation;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where the application's standard error goes: a file the test reads, or a pipe whose reading
// end is closed before the application starts, so that every write to it fails.
enum class StandardError { File, UnreadPipe };

// One run of the application: its exit status, standard error and event log.
struct AppRun {
  int exit_code = -1; // -1: killed by a signal, or did not end in time
  int signal = 0;     // the signal that killed it
  std::string error_output;
  std::vector<Json> events;

  // The first event named `name` whose fields include `fields`, from index `from`; -1 for none.
  long find(const std::string& name, const Json& fields = Json::object(), long from = 0) const {
    for (std::size_t i = static_cast<std::size_t>(from); i < events.size(); ++i) {
      bool match = events[i]["event"] == name;
      for (auto& [key, value] : fields.items())
        match = match && events[i].contains(key) && events[i][key] == value;
      if (match)
        return static_cast<long>(i);
    }
    return -1;
  }
  std::size_t count(const std::string& name) const {
    std::size_t n = 0;
    for (const Json& e : events)
      n += e["event"] == name ? 1 : 0;
    return n;
  }
  const Json& at(long index) const { return events.at(static_cast<std::size_t>(index)); }
  std::string dump() const {
    std::string text = "stderr:\n" + error_output + "events:\n";
    for (const Json& e : events)
      text += e.dump() + "\n";
    return text;
  }
};

class WholeProcess : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(testing::port_9860_in_use()) << "port 9860 is taken by a process outside the test";
    // The local engine outlives the application; as subreaper this test inherits it and ends it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    installation_.link_interpreter();
    installation_.install_real_engine();
    fs::copy_file(SIGMO_APPLICATION, app());
    fs::copy_file(fs::path(SIGMO_APPLICATION).parent_path() / "libcef.so",
                  installation_.folder() / "libcef.so");
    // The user's folders are the test's own: the local application-data folder exists, so the
    // engine's cache and its lock are made there, not in the temporary folder that every start
    // on this machine without such a folder shares; the temporary folder is the test's too.
    user_home_ = installation_.folder().parent_path() / "user";
    fs::create_directories(user_home_ / "data");
    fs::create_directories(user_home_ / "tmp");
  }

  fs::path app() const { return installation_.folder() / "orbel-sigmo"; }

  // Starts the application with `arguments`, the scripted user `script` (none when empty) and
  // the event log `name`.log; the child's pid.
  pid_t start(const std::string& name, const std::string& script,
              std::vector<std::string> arguments = {},
              StandardError standard_error = StandardError::File) {
    const fs::path folder = installation_.folder().parent_path();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!text.starts_with("CEF_") && !text.starts_with("WENDRA_") && !text.starts_with("HOME=") &&
          !text.starts_with("XDG_DATA_HOME=") && !text.starts_with("TMPDIR="))
        environment.emplace_back(text);
    }
    environment.push_back("CEF_SIM_CONTENT_BACKEND=simulated");
    environment.push_back("HOME=" + user_home_.string());
    environment.push_back("XDG_DATA_HOME=" + (user_home_ / "data").string());
    environment.push_back("TMPDIR=" + (user_home_ / "tmp").string());
    environment.push_back("CEF_SIM_EVENT_LOG=" + (folder / (name + ".log")).string());
    if (!script.empty()) {
      std::ofstream(folder / (name + ".script")) << script;
      environment.push_back("CEF_SIM_SCRIPT=" + (folder / (name + ".script")).string());
    }
    std::vector<char*> envp;
    for (auto& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = app().string();
    std::vector<char*> argv{program.data()};
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string error_file = (folder / (name + ".stderr")).string();
    int unread_pipe[2] = {-1, -1};
    if (standard_error == StandardError::File) {
      posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else {
      EXPECT_EQ(pipe2(unread_pipe, O_CLOEXEC), 0);
      close(unread_pipe[0]);
      posix_spawn_file_actions_adddup2(&actions, unread_pipe[1], 2);
    }
    // SIGPIPE as a user's shell leaves it, whatever this process set (its test servers ignore
    // it, and an ignored signal stays ignored across exec).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (unread_pipe[1] != -1)
      close(unread_pipe[1]);
    EXPECT_EQ(spawned, 0);
    return pid;
  }

  // Waits up to `limit` for the application started as `name` to end (killing it after that)
  // and collects what it left.
  AppRun finish(const std::string& name, pid_t pid, std::chrono::seconds limit = 60s) {
    AppRun run;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << name << " did not end within " << limit.count() << " s";
        status = -1;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (status != -1 && WIFEXITED(status))
      run.exit_code = WEXITSTATUS(status);
    if (status != -1 && WIFSIGNALED(status))
      run.signal = WTERMSIG(status);
    const fs::path folder = installation_.folder().parent_path();
    run.error_output = read_file(folder / (name + ".stderr"));
    std::ifstream log(folder / (name + ".log"));
    for (std::string line; std::getline(log, line);)
      run.events.push_back(Json::parse(line));
    return run;
  }

  AppRun run(const std::string& name, const std::string& script,
             std::vector<std::string> arguments = {},
             StandardError standard_error = StandardError::File) {
    return finish(name, start(name, script, std::move(arguments), standard_error));
  }

  // Waits until the event log of `name` holds an event named `event`.
  bool wait_for_event(const std::string& name, const std::string& event) {
    const fs::path log = installation_.folder().parent_path() / (name + ".log");
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      if (read_file(log).find("\"event\":\"" + event + "\"") != std::string::npos)
        return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::string engine_pid() const { return read_file(installation_.home() / "sigmo-engine.pid"); }

  TempInstallation installation_;
  fs::path user_home_;
};

constexpr const char* app_page = "http://wendra.localhost/index.html";

constexpr const char* dropped_file = "file:///tmp/dropped.png";

// The scripted user: waits for the page, asks for the session token from the application's own
// origin and from a foreign one, drops a file outside the drop zone (the page navigates to it),
// reloads the page and closes the window.
const char* const session_script = R"([
  {"step": "wait_load", "url": "http://wendra.localhost/index.html", "timeout_ms": 20000},
  {"step": "fetch", "browser": 1, "method": "POST", "url": "http://ipc.localhost/gui_session",
   "headers": [["Origin", "http://wendra.localhost"], ["Content-Type", "application/json"]],
   "body": "{}"},
  {"step": "fetch", "browser": 1, "method": "POST", "url": "http://ipc.localhost/gui_session",
   "headers": [["Origin", "http://elsewhere.test"], ["Content-Type", "application/json"]],
   "body": "{}"},
  {"step": "navigate", "browser": 1, "url": "file:///tmp/dropped.png"},
  {"step": "navigate", "browser": 1, "url": "http://wendra.localhost/index.html?again"},
  {"step": "wait_load", "url": "http://wendra.localhost/index.html?again", "timeout_ms": 20000},
  {"step": "close_window", "window": 0}
])";

TEST_F(WholeProcess, AForeignServiceOnThePortStopsStartUpBeforeAnyWindow) {
  testing::EngineStandIn foreign;
  foreign.answer_health(200, R"({"product": "something-else", "desktop_protocol": 1})");
  AppRun result = run("foreign", "");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.error_output, std::string(foreign_service_message) + "\n");
  EXPECT_TRUE(result.events.empty()) << result.dump();
}

TEST_F(WholeProcess, AnInstallationWithoutItsEngineStopsStartUpBeforeAnyWindow) {
  fs::remove(installation_.script());
  AppRun result = run("incomplete", "");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.error_output, std::string(missing_runtime_message) + "\n");
  EXPECT_TRUE(result.events.empty()) << result.dump();
}

// Nobody reads standard error: the message cannot be written, and the exit code is the same.
TEST_F(WholeProcess, StartUpFailuresKeepTheirExitCodeWhenNobodyReadsStandardError) {
  {
    testing::EngineStandIn foreign;
    foreign.answer_health(200, R"({"product": "something-else", "desktop_protocol": 1})");
    AppRun result = run("foreign", "", {}, StandardError::UnreadPipe);
    EXPECT_EQ(result.exit_code, 1) << "signal " << result.signal;
  }
  fs::remove(installation_.script());
  AppRun result = run("incomplete", "", {}, StandardError::UnreadPipe);
  EXPECT_EQ(result.exit_code, 1) << "signal " << result.signal;
}

TEST_F(WholeProcess, StartsTheEngineServesThePageAndEndsWithTheWindow) {
  AppRun first = run("first", session_script);
  ASSERT_EQ(first.exit_code, 0) << first.dump();
  EXPECT_EQ(first.find("script_failed"), -1) << first.dump();
  // Nothing on standard error: the engine writes each finding of its ledger there.
  EXPECT_EQ(first.error_output, "");

  // Window "main": its title and its size.
  const long created = first.find("window_created", {{"window", 0}});
  ASSERT_GE(created, 0) << first.dump();
  EXPECT_GE(first.find("window_titled", {{"window", 0}, {"title", "Orbel Sigmo"}}), 0)
      << first.dump();
  EXPECT_EQ(first.count("window_created"), 1u);
  bool inner_size = false;
  for (long at = first.find("window_moved"); at >= 0;
       at = first.find("window_moved", Json::object(), at + 1))
    inner_size = inner_size ||
                 (first.at(at)["client_area"][2] == 1100 && first.at(at)["client_area"][3] == 740);
  EXPECT_TRUE(inner_size) << "an inner size of 1100 x 740\n" << first.dump();

  // The page, with the framework's page script first in its head and never cached.
  const long page = first.find("response", {{"url", app_page}, {"status", 200}});
  ASSERT_GE(page, 0) << first.dump();
  const Json& response = first.at(page);
  EXPECT_NE(std::find(response["headers"].begin(), response["headers"].end(),
                      Json::array({"Cache-Control", "no-store"})),
            response["headers"].end())
      << response.dump();
  const std::string html = response["text"].get<std::string>();
  const std::size_t head = html.find("<head>");
  ASSERT_NE(head, std::string::npos) << html;
  EXPECT_EQ(html.substr(head + 6).find("<script>"), 0u) << html;
  EXPECT_LT(html.find("__WENDRA__"), html.find("src/main.js")) << html;

  const std::string token = read_gui_session();
  EXPECT_FALSE(token.empty());
  // The engine's cache, with its lock, is in the user's local application-data folder.
  EXPECT_TRUE(fs::exists(user_home_ / "data" / "io.orbel.gui" / "cef" / "cef_sim.lock"));

  // "gui_session" answers the token to the application's own origin only.
  const long own = first.find("fetch_result");
  ASSERT_GE(own, 0) << first.dump();
  EXPECT_EQ(first.at(own)["status"], 200);
  EXPECT_EQ(first.at(own)["body"], Json(token).dump());
  const long foreign = first.find("fetch_result", Json::object(), own + 1);
  ASSERT_GE(foreign, 0) << first.dump();
  EXPECT_EQ(first.at(foreign)["status"], 403);
  EXPECT_EQ(Json::parse(first.at(foreign)["body"].get<std::string>())["code"],
            "origin_not_allowed");

  // The dropped file never replaced the page; the page's own reload did, and the bootstrap
  // script was not evaluated again.
  for (const char* event : {"load_end", "load_error", "response"})
    EXPECT_EQ(first.find(event, {{"url", dropped_file}}), -1) << event << "\n" << first.dump();
  EXPECT_GE(first.find("load_end", {{"url", std::string(app_page) + "?again"}}), 0) << first.dump();

  // The engine the application started keeps running; a second start finds it, launches
  // nothing, and a sub-process start ends with 0.
  EXPECT_EQ(probe_running_engine(false), ProbeOutcome(EngineRunning{}));
  const std::string engine = engine_pid();
  ASSERT_FALSE(engine.empty());

  AppRun renderer = run("renderer", "", {"--type=renderer"});
  EXPECT_EQ(renderer.exit_code, 0) << renderer.dump();
  EXPECT_EQ(renderer.find("window_created"), -1) << renderer.dump();

  AppRun second = run("second", R"([
    {"step": "wait_load", "url": "http://wendra.localhost/index.html", "timeout_ms": 20000},
    {"step": "close_window", "window": 0}
  ])");
  EXPECT_EQ(second.exit_code, 0) << second.dump();
  EXPECT_EQ(second.error_output, "");
  EXPECT_GE(second.find("window_created"), 0) << second.dump();
  EXPECT_EQ(engine_pid(), engine) << "no second engine was launched";
}

TEST_F(WholeProcess, TheBootstrapScriptIsEvaluatedOnceInTheMainFrame) {
  AppRun result = run("bootstrap", R"([
    {"step": "wait_load", "url": "http://wendra.localhost/index.html", "timeout_ms": 20000},
    {"step": "navigate", "browser": 1, "url": "http://wendra.localhost/index.html?again"},
    {"step": "wait_load", "url": "http://wendra.localhost/index.html?again", "timeout_ms": 20000},
    {"step": "close_window", "window": 0}
  ])");
  ASSERT_EQ(result.exit_code, 0) << result.dump();
  ASSERT_EQ(result.count("script"), 1u) << "not again for the reload\n" << result.dump();
  const Json& script = result.at(result.find("script"));
  EXPECT_EQ(script["main_frame"], true);
  EXPECT_EQ(script["code"], build_bootstrap_script(read_gui_session()));
}

TEST_F(WholeProcess, ASecondInstanceHandsItsStartToTheFirstAndEnds) {
  const pid_t first = start("first", R"([
    {"step": "wait_load", "url": "http://wendra.localhost/index.html", "timeout_ms": 20000},
    {"step": "wait_event", "event": "relaunch", "timeout_ms": 30000},
    {"step": "close_window", "window": 0}
  ])");
  if (!wait_for_event("first", "load_end")) {
    const AppRun stuck = finish("first", first, 1s);
    FAIL() << "the first instance never loaded its page\n" << stuck.dump();
  }

  AppRun second = run("second", "");
  EXPECT_EQ(second.exit_code, 101) << second.dump();
  EXPECT_NE(second.error_output.find("cef_initialize failed! CEF refused to initialize."),
            std::string::npos)
      << second.dump();
  EXPECT_EQ(second.find("window_created"), -1) << second.dump();

  AppRun running = finish("first", first);
  EXPECT_EQ(running.exit_code, 0) << running.dump();
  EXPECT_EQ(running.error_output, "");
  EXPECT_GE(running.find("relaunch"), 0) << running.dump();
  EXPECT_EQ(running.find("script_failed"), -1) << running.dump();
}

} // namespace
} // namespace orbel_sigmo
