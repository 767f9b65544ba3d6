/*
 * Drives launch_engine_from against a temporary installation through each way a start can fail (no
 * interpreter or script, a refused spawn, an engine that exits, a failing probe, no healthy answer
 * in time) and the way it succeeds. Most tests end by checking has_no_children, so every failure
 * path must leave the engine killed and reaped. Environment variables set for one launch are put
 * back right after it, because teardown and later tests read the same process environment. A
 * successful launch's pid goes to the installation's reaper.
 */
#include "engine_launch.h"

#include "engine_fixtures.h"
#include "engine_probe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orbel_sigmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EngineStandIn;
using testing::TempInstallation;

class Launch : public ::testing::Test {
protected:
  // A foreign listener on 9860 would answer the launch's probes, and a leftover child would make
  // later has_no_children checks meaningless, so either stops the test at once.
  void SetUp() override {
    ASSERT_FALSE(testing::port_9860_in_use()) << "port 9860 is taken by a process outside the test";
    ASSERT_TRUE(testing::has_no_children());
  }
  TempInstallation installation_;
};

// A file that cannot be opened gives an empty string rather than an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// First the interpreter was never linked, then the interpreter exists but the script is gone; both
// must be caught before any process is made.
TEST_F(Launch, AMissingInterpreterOrScriptLaunchesNothing) {
  installation_.install_fake_engine("sys.exit(0)\n");
  EXPECT_EQ(launch_engine_from(installation_.folder()).error(), missing_runtime_message);

  installation_.link_interpreter();
  fs::remove(installation_.script());
  EXPECT_EQ(launch_engine_from(installation_.folder()).error(), missing_runtime_message);
  EXPECT_TRUE(testing::has_no_children());
}

TEST_F(Launch, ARefusedLaunchNamesTheInterpreter) {
  installation_.install_fake_engine("sys.exit(0)\n");
  // link_interpreter was not called, so the runtime folder is made by hand and a plain text file
  // without execute permission sits at the interpreter's path; the spawn fails and the message
  // names that path.
  fs::create_directories(installation_.interpreter().parent_path());
  std::ofstream(installation_.interpreter()) << "not a program";
  EXPECT_EQ(launch_engine_from(installation_.folder()).error(),
            "spawn " + installation_.interpreter().string() + ": Permission denied");
  EXPECT_TRUE(testing::has_no_children());
}

TEST_F(Launch, AnEngineThatEndsDuringTheWaitIsReportedWithItsStatus) {
  installation_.link_interpreter();
  struct Case {
    std::string body;
    std::string message;
  };
  // An exit is reported as "exit code: N" and a death by signal as "signal N", here 1 and 9.
  const Case cases[] = {
      {"sys.exit(1)\n", "Sigmo daemon exited during startup: exit code: 1"},
      {"import signal\nos.kill(os.getpid(), signal.SIGKILL)\n",
       "Sigmo daemon exited during startup: signal 9"},
  };
  for (const auto& c : cases) {
    fs::remove(installation_.script());
    installation_.install_fake_engine(c.body);
    EXPECT_EQ(launch_engine_from(installation_.folder()).error(), c.message);
    EXPECT_TRUE(testing::has_no_children());
  }
}

// A session home the engine cannot make ends its start: the message says which folder and why,
// as the engine found it.
TEST_F(Launch, AnEngineThatCannotMakeItsSessionHomeSaysWhichAndWhy) {
  installation_.link_interpreter();
  installation_.install_real_engine();
  const fs::path under_a_file = installation_.home() / "a-file" / "session";
  std::ofstream(installation_.home() / "a-file") << "not a folder";
  // The home is pointed beneath a regular file, so making the session folder fails with ENOTDIR;
  // the real home is set back right after the launch so teardown still finds its pid files.
  setenv("SIGMO_GUI_HOME", under_a_file.c_str(), 1);
  const auto result = launch_engine_from(installation_.folder());
  setenv("SIGMO_GUI_HOME", installation_.home().c_str(), 1);
  // The engine's own reason, with the folder it tried, follows the exit code in parentheses.
  EXPECT_EQ(result.error(), "Sigmo daemon exited during startup: exit code: 4 (cannot make the "
                            "session home " +
                                under_a_file.string() + ": Not a directory)");
  EXPECT_TRUE(testing::has_no_children());
}

TEST_F(Launch, TheEngineGetsItsArgumentsFolderEnvironmentAndNullStreams) {
  installation_.link_interpreter();
  // The fake writes what its process sees to record.json in the home and then exits with 3, so the
  // file is complete before the failed launch returns.
  installation_.install_fake_engine(R"(import json
record = {
    "argv": sys.argv, "cwd": os.getcwd(), "no_user_site": sys.flags.no_user_site,
    "nousersite": os.environ.get("PYTHONNOUSERSITE"),
    "cairo": os.environ.get("CAIROCFFI_DLL_DIRECTORIES"),
    "inherited": os.environ.get("ORBEL_SHELL_TEST_MARK"),
    "streams": [os.path.realpath("/proc/self/fd/%d" % fd) for fd in (0, 1, 2)],
    "own_session": os.getsid(0) == os.getpid(),
    "open_files": [os.path.realpath("/proc/self/fd/" + fd) for fd in os.listdir("/proc/self/fd")],
    "blocked": [line.split()[1] for line in open("/proc/self/status") if line.startswith("SigBlk:")],
}
with open(os.path.join(os.environ["SIGMO_GUI_HOME"], "record.json"), "w") as f:
    json.dump(record, f)
sys.exit(3)
)");
  // Neither a descriptor without close-on-exec nor the launching thread's blocked signals may
  // reach the engine.
  const fs::path leak_probe = installation_.home() / "leak-probe";
  // Opened without O_CLOEXEC; the record's open_files must not contain its path.
  const int inheritable = open(leak_probe.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(inheritable, 0);
  sigset_t blocked, saved_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  // SIGUSR1 is blocked in this thread and the old mask kept; the engine must still start with
  // nothing blocked.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask), 0);
  setenv("ORBEL_SHELL_TEST_MARK", "inherited", 1);
  setenv("PYTHONNOUSERSITE", "0", 1); // replaced, not doubled
  const auto result = launch_engine_from(installation_.folder());
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  close(inheritable);
  unsetenv("ORBEL_SHELL_TEST_MARK");
  unsetenv("PYTHONNOUSERSITE");
  EXPECT_EQ(result.error(), "Sigmo daemon exited during startup: exit code: 3");

  const auto record = nlohmann::json::parse(read_file(installation_.home() / "record.json"));
  // No arguments follow the script path.
  EXPECT_EQ(record["argv"], nlohmann::json({installation_.script().string()}));
  // os.getcwd gives the resolved path, so the expected folder is canonicalised too.
  EXPECT_EQ(record["cwd"], fs::canonical(installation_.script().parent_path()).string());
  EXPECT_EQ(record["no_user_site"], 1);
  // User site-packages are off by both flag and variable, though the test had set the variable to
  // 0.
  EXPECT_EQ(record["nousersite"], "1");
  EXPECT_EQ(record["cairo"], installation_.interpreter().parent_path().string());
  EXPECT_EQ(record["inherited"], "inherited");
  EXPECT_EQ(record["streams"], nlohmann::json({"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_EQ(record["own_session"], true); // a Ctrl-C or hang-up of the terminal does not reach it
  for (const auto& file : record["open_files"])
    EXPECT_NE(file, fs::canonical(leak_probe).string());
  // SigBlk is the blocked-signal mask in hexadecimal; all zeros means nothing is blocked.
  EXPECT_EQ(record["blocked"], nlohmann::json({"0000000000000000"}));
}

TEST_F(Launch, AFailingProbeEndsTheWaitAndKillsTheEngine) {
  installation_.link_interpreter();
  installation_.install_fake_engine("import time\ntime.sleep(60)\n");
  EngineStandIn server;
  // The first probe meets a 503 and fails outright, so the launch must stop well before its 8 s
  // wait and kill the sleeping fake.
  server.answer_health(503, "{}");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(launch_engine_from(installation_.folder()).error(), endpoint_unavailable_message);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(testing::has_no_children());
}

TEST_F(Launch, AnEngineThatNeverAnswersIsKilledAfterEightSeconds) {
  installation_.link_interpreter();
  installation_.install_fake_engine("import time\ntime.sleep(60)\n");
  const auto start = std::chrono::steady_clock::now();
  // Nothing listens on 9860, so the engine never looks up; the failure must come after 8 s and
  // before 9.5 s.
  EXPECT_EQ(launch_engine_from(installation_.folder()).error(), not_healthy_message);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 8s);
  EXPECT_LT(elapsed, 9500ms);
  EXPECT_TRUE(testing::has_no_children()); // killed and reaped
}

// An engine the application stops takes its pid file with it, but only while the file names
// that engine: a file another engine wrote since stays. The engine serves on another port, so
// the application never finds it and stops it after the wait.
TEST_F(Launch, AnEngineStoppedAfterTheWaitLeavesNoPidFileOfItsOwn) {
  installation_.link_interpreter();
  installation_.install_real_engine();
  const fs::path pid_file = installation_.home() / "sigmo-engine.pid";
  // Port 0 sends the real engine elsewhere, so no probe on 9860 succeeds; the launch stops it
  // after the wait and its pid file must be gone.
  setenv("SIGMO_ENGINE_PORT", "0", 1);
  const auto result = launch_engine_from(installation_.folder());
  unsetenv("SIGMO_ENGINE_PORT");
  EXPECT_EQ(result.error(), not_healthy_message);
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_TRUE(testing::has_no_children());

  // A stand-in that writes another pid into the file, then makes the probe fail at once.
  fs::remove(installation_.script());
  // The fake writes pid 1 into the file, then serves 503 on 9860. That file no longer names the
  // launched engine, so it must stay; the reaper signals only its own children, so pid 1 is left
  // alone.
  installation_.install_fake_engine(R"(import http.server
with open(os.path.join(os.environ['SIGMO_GUI_HOME'], 'sigmo-engine.pid'), 'w') as f:
    f.write('1\n')
class Refuse(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_error(503)
http.server.HTTPServer(('127.0.0.1', 9860), Refuse).serve_forever()
)");
  EXPECT_EQ(launch_engine_from(installation_.folder()).error(), endpoint_unavailable_message);
  EXPECT_EQ(read_file(pid_file), "1\n");
  EXPECT_TRUE(testing::has_no_children());
}

TEST_F(Launch, TheLocalEngineIsLaunchedAwaitedAndLeftRunning) {
  installation_.link_interpreter();
  installation_.install_real_engine();
  EXPECT_EQ(probe_running_engine(false), ProbeOutcome(EngineAbsent{}));
  const auto pid = launch_engine_from(installation_.folder());
  ASSERT_TRUE(pid.ok()) << pid.error();
  // The reaper ends the engine when the installation goes out of scope; until then it stays an
  // unreaped child.
  installation_.reaper().add(*pid);
  EXPECT_TRUE(testing::is_unreaped_child(*pid));
  EXPECT_EQ(probe_running_engine(false), ProbeOutcome(EngineRunning{}));
}

TEST_F(Launch, AnEngineThatEndsAfterTheLaunchDoesNotStayAZombie) {
  installation_.link_interpreter();
  installation_.install_fake_engine("import time\ntime.sleep(1)\n");
  EngineStandIn server; // answers for the engine, which serves nothing
  server.answer_health(200, R"({"product":"orbel-sigmo","desktop_protocol":1})");
  const auto pid = launch_engine_from(installation_.folder());
  ASSERT_TRUE(pid.ok()) << pid.error();
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (testing::is_unreaped_child(*pid) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(testing::has_no_children());
}

// The driver, copied into a temporary installation, runs the steps from its own folder as the
// application will: working directory, CEF_PATH, probe, start_engine, probe again.
TEST_F(Launch, TheStartupStepsFindTheInstallationBesideTheExecutable) {
  installation_.link_interpreter();
  installation_.install_real_engine();
  const fs::path driver = installation_.folder() / "orbel-sigmo";
  // An empty libcef.so sits beside the copied driver, which must report that folder as both
  // working directory and cef_path.
  fs::copy_file(SIGMO_STARTUP_CHECK, driver);
  std::ofstream(installation_.folder() / "libcef.so") << "";
  // The engine outlives the driver; as subreaper this test inherits it and can end it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  const fs::path output = installation_.home() / "driver.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> environment;
  // CEF_PATH is left out of the driver's environment, so the cef_path it prints must come from its
  // own folder.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("CEF_PATH="))
      environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = driver.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, driver.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Only the driver is waited for; the engine keeps running and, with the driver gone, this
  // subreaper becomes its parent, so the reaper may end it.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  installation_.reaper().add_from_file(installation_.home() / "sigmo-engine.pid");

  const std::string folder = fs::canonical(installation_.folder()).string();
  // Steps in order: working directory, cef_path, a probe finding nothing, a successful start, a
  // probe finding the engine running.
  EXPECT_EQ(read_file(output), "cwd=" + folder + "\ncef_path=" + folder +
                                   "\nfirst=absent\nstart=ok\nsecond=running\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(probe_running_engine(false), ProbeOutcome(EngineRunning{}));
}

} // namespace
} // namespace orbel_sigmo
