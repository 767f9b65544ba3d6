// Whole processes: the process role by the arguments, the exit code of a run, and two processes
// on one cache folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The parent's environment, copied into each child with the test-controlled variables filtered
// out.
extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr; // its standard output
  FILE* err = nullptr; // its standard error

  // Returns one line with its newline, or empty text at end of stream; a line longer than 4095
  // bytes comes back in pieces.
  std::string read_line() {
    char buffer[4096];
    return std::fgets(buffer, sizeof buffer, out) == nullptr ? std::string() : std::string(buffer);
  }
  static std::string read_all(FILE* stream) {
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    // Reads until fread returns 0, that is until the child closes the stream or an error occurs.
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
      text.append(buffer, n);
    }
    return text;
  }
  // Reads what is left and waits for the end; the exit code, or 128 + the signal.
  int finish(std::string& rest_out, std::string& rest_err) {
    rest_out = read_all(out);
    rest_err = read_all(err);
    std::fclose(out);
    std::fclose(err);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, so SIGABRT (6) gives 134.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

class Processes : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep the folders of concurrent runs apart; any leftover folder
    // is removed first.
    folder_ = std::filesystem::temp_directory_path() /
              ("runtime-process-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "data");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Starts the helper with the arguments after its program name and these extra variables;
  // local application data lies in the test's folder.
  Child start(std::vector<std::string> arguments, std::vector<std::string> variables) {
    std::vector<std::string> args = {RUNTIME_START_HELPER};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      // Variables the tests set themselves are dropped so that the parent's values cannot change a
      // child's behavior.
      if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("TMPDIR=") &&
          !entry.starts_with("RT_HELPER_") && !entry.starts_with("CEF_SIM_") &&
          !entry.starts_with("WENDRA_CEF_")) {
        env.push_back(entry);
      }
    }
    env.push_back("XDG_DATA_HOME=" + (folder_ / "data").string());
    env.push_back("TMPDIR=" + folder_.string());
    // The caller's variables come last, after the folder settings.
    env.insert(env.end(), variables.begin(), variables.end());
    std::vector<char*> argv, envp;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the read ends out of the child; the dup2 copies on descriptors 1 and 2 do
    // not carry the flag, so the child keeps them.
    EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that reads see end of stream once the child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    child.out = fdopen(out_pipe[0], "r");
    child.err = fdopen(err_pipe[0], "r");
    return child;
  }

  struct Ended {
    int code;
    std::string out;
    std::string err;
  };
  Ended run(std::vector<std::string> arguments, std::vector<std::string> variables = {}) {
    Child child = start(std::move(arguments), std::move(variables));
    Ended ended;
    ended.code = child.finish(ended.out, ended.err);
    return ended;
  }

  std::filesystem::path folder_;
};

TEST_F(Processes, SubProcessEndsWithTheEngineResult) {
  struct Case {
    const char* result;
    int code;
  };
  for (const Case& c : {Case{"0", 0}, Case{"7", 7}}) {
    // The simulated engine's sub-process result becomes the exit code.
    Ended ended = run({"--type=renderer"}, {std::string("CEF_SIM_SUBPROCESS_RESULT=") + c.result});
    EXPECT_EQ(ended.code, c.code) << ended.err;
    EXPECT_EQ(ended.out, "") << "the sub-process never reaches the run loop";
  }
  // A negative engine result makes the process exit with 101 and a message on standard error.
  Ended failed = run({"--type=renderer"}, {"CEF_SIM_SUBPROCESS_RESULT=-1"});
  EXPECT_EQ(failed.code, 101);
  EXPECT_THAT(failed.err, testing::HasSubstr("cannot execute non-browser process"));
}

TEST_F(Processes, FrameworkSwitchesReachASubProcesssCommandLine) {
  // The helper's switches are appended before the runtime's own switches, in the order given, and
  // an entry without dashes becomes a plain argument.
  Ended ended = run({"--type=renderer"}, {"RT_HELPER_SWITCHES=--lang=ko,--disable-gpu,plain"});
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_THAT(ended.out, testing::StartsWith("append_switch_with_value \"lang\", \"ko\"\n"
                                             "append_switch \"disable-gpu\"\n"
                                             "append_argument \"plain\"\n"
                                             "append_switch \"enable-media-stream\"\n"
                                             "append_switch_with_value \"disable-features\""));
}

TEST_F(Processes, ArgumentWithASpaceCannotFakeTheProcessType) {
  // One argument that contains a space is not read as a process-type switch, so the helper runs as
  // a browser process.
  Ended ended = run({"x --type=renderer"}, {"RT_HELPER_EXIT_CODE=0"});
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_THAT(ended.out, testing::HasSubstr("ledger zero"));
}

TEST_F(Processes, BrowserRunEndsWithTheRequestedCodeAndAnEmptyLedger) {
  Ended ended = run({}, {"RT_HELPER_EXIT_CODE=3"});
  EXPECT_EQ(ended.code, 3) << ended.err;
  EXPECT_EQ(ended.out, "ledger zero\n");
}

TEST_F(Processes, SecondStartOnOneCacheFolderIsRelaunchedInTheFirst) {
  // The first process announces "ready" and then keeps running; both processes share one cache
  // folder because they get the same XDG_DATA_HOME.
  Child first = start({}, {"RT_HELPER_WAIT_URL=1", "RT_HELPER_SCHEMES=sigmo"});
  ASSERT_EQ(first.read_line(), "ready\n");

  Ended second = run({"sigmo://open/file.png"}, {"RT_HELPER_SCHEMES=sigmo"});
  EXPECT_EQ(second.code, 101);
  // The second start fails to initialize and exits with 101, and its URL is passed to the first
  // process.
  EXPECT_THAT(second.err, testing::HasSubstr("cef_initialize failed! CEF refused to initialize."));

  std::string out, err;
  // The first process receives the URL on the UI thread, reports the relaunch command line and
  // still ends with code 0 and an empty ledger.
  EXPECT_EQ(first.finish(out, err), 0) << err;
  EXPECT_THAT(out, testing::HasSubstr("url sigmo://open/file.png on UI\n"));
  EXPECT_THAT(out, testing::HasSubstr(std::string("relaunch ") + RUNTIME_START_HELPER +
                                      " sigmo://open/file.png\n"));
  EXPECT_THAT(out, testing::HasSubstr("ledger zero\n"));
}

} // namespace
