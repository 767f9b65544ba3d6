/*
 * Starts the engine on a fresh cache folder, then spawns the helper binary as a second process on
 * the same folder with one switch and two positional arguments. The first instance must record
 * exactly one relaunch carrying the helper's full argument list and working directory, handled on
 * this test thread with the handler's relaunch_answer of 1. The helper must exit 0, which it does
 * only when its own cef_initialize answered 0 and left a zero ledger. After shutdown, the same
 * folder is initialised again.
 */
#include "fixture.h"

#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cef_test {
namespace {

// Starts the helper as a second process, on the simulated content backend, and answers its pid.
pid_t start_second_instance(const std::vector<std::string>& arguments) {
  // posix_spawn passes environ, so the helper inherits this variable and also runs on the
  // simulated backend.
  setenv("CEF_SIM_CONTENT_BACKEND", "simulated", 1);
  std::vector<char*> argv;
  for (const auto& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  // arguments[0] is used as the program path, because posix_spawn does not search PATH. If the
  // spawn fails, pid stays -1.
  EXPECT_EQ(posix_spawn(&pid, arguments[0].c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int wait_for_exit(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  // A helper ended by a signal answers -1, which can never equal an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using SecondInstanceTest = EngineTest;

TEST_F(SecondInstanceTest, SecondStartIsRefusedAndRelaunchesTheFirstOnItsUiThread) {
  auto cache = std::filesystem::temp_directory_path() /
               ("cef_second_instance_" + std::to_string(getpid())) / "cef";
  // Removes a folder left over from an earlier run that had the same pid.
  std::filesystem::remove_all(cache.parent_path());
  TestApp app;
  app.handler.relaunch_answer = 1;
  cef_settings_t settings = default_settings();
  EngineString cache_text(cache.string());
  settings.cache_path = *cache_text.get();
  ASSERT_EQ(initialize(app, settings), 1);

  const std::vector<std::string> arguments = {CEF_SECOND_INSTANCE_HELPER, cache.string(),
                                              "--flag=on", "sigmo://open?x=1"};
  pid_t helper = start_second_instance(arguments);
  // pump_until runs this thread's message loop, so the relaunch can be delivered here. Ten seconds
  // bounds the wait for the spawned process.
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::relaunches().size() == 1; },
                                  std::chrono::seconds(10)));
  EXPECT_EQ(wait_for_exit(helper), 0);

  auto relaunches = cef_sim::relaunches();
  ASSERT_EQ(relaunches.size(), 1u);
  EXPECT_EQ(relaunches[0].arguments, arguments);
  // The helper inherits this process's working directory, so the recorded directory must equal it.
  EXPECT_EQ(relaunches[0].directory, std::filesystem::current_path().string());
  EXPECT_EQ(relaunches[0].answer, 1);
  {
    std::lock_guard lock(app.handler.mutex);
    ASSERT_EQ(app.handler.relaunch_lines.size(), 1u);
    EXPECT_EQ(app.handler.relaunch_threads[0], std::this_thread::get_id());
    const cef_sim::CommandLineSnapshot& line = app.handler.relaunch_lines[0];
    EXPECT_EQ(line.program, CEF_SECOND_INSTANCE_HELPER);
    EXPECT_EQ(line.switches.size(), 1u);
    // The single switch is split out, and the two positional arguments keep their order.
    EXPECT_EQ(line.arguments, (std::vector<std::string>{cache.string(), "sigmo://open?x=1"}));
  }
  shutdown();
  EXPECT_EQ(app.refs, 0);
  EXPECT_EQ(app.handler.refs, 0);

  // With the first instance gone, the folder is free again.
  ASSERT_NE(cef_api_hash(CEF_API_VERSION, 0), nullptr);
  // The engine was already initialised once in this process, so a second initialise must be
  // allowed explicitly.
  cef_sim::allow_reinitialize(true);
  TestApp again;
  ASSERT_EQ(initialize(again, settings), 1);
  shutdown();
  std::filesystem::remove_all(cache.parent_path());
}

} // namespace
} // namespace cef_test
