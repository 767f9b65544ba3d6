/*
 * Drives the runtime's process entry points through the C API against the cef_sim simulator:
 * cef_api_hash, cef_execute_process, cef_initialize and cef_shutdown. Each test sets the process
 * arguments or a simulator switch and makes the calls. It then checks the references TestApp and
 * its handlers still hold, which callbacks ran and what the simulator's ledger recorded. A finding
 * a test means to provoke is first passed to cef_sim::allow. Loops that call cef_sim::reset
 * between cases ask cef_api_hash again right after it, so each case starts hashed.
 */
#include "fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace cef_test {
namespace {

using cef_sim::Finding;
using ProcessTest = EngineTest;

// Shared by every test and never filled in: the process arguments come from
// cef_sim::set_process_arguments, and only this record's address is passed.
cef_main_args_t main_args{};

// The hash answers only CEF_API_VERSION with entry 0, and any other pair gives null. The two null
// calls below make the BadArgument count of 2. A cef_execute_process call made before the first
// hash is recorded once as BeforeApiHash, yet it still runs.
TEST_F(ProcessTest, ApiHashServesOneVersionAndMustComeFirst) {
  // After the reset no hash has been asked for, which the BeforeApiHash count of 1 relies on.
  cef_sim::reset();
  cef_sim::allow(Finding::BeforeApiHash);
  cef_sim::allow(Finding::BadArgument);
  cef_sim::set_process_arguments({"prog"});
  // With only "prog" there is no --type switch, so this is the browser process, which answers -1.
  EXPECT_EQ(cef_execute_process(&main_args, nullptr, nullptr), -1); // still runs
  EXPECT_EQ(cef_sim::ledger().count(Finding::BeforeApiHash), 1u);

  EXPECT_EQ(cef_api_hash(14300, 0), nullptr);
  EXPECT_EQ(cef_api_hash(CEF_API_VERSION, 1), nullptr);
  const char* hash = cef_api_hash(CEF_API_VERSION, 0);
  ASSERT_NE(hash, nullptr);
  EXPECT_STREQ(hash, cef_api_hash(CEF_API_VERSION, 0));
  EXPECT_EQ(cef_execute_process(&main_args, nullptr, nullptr), -1);
  // Still 1: once a hash has been given, cef_execute_process records nothing more.
  EXPECT_EQ(cef_sim::ledger().count(Finding::BeforeApiHash), 1u);
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 2u);
}

// In the browser process cef_execute_process returns -1 without calling the app. The one reference
// handed over by app.give() is released, and no cef_app_t callback runs, not even the command-line
// one.
TEST_F(ProcessTest, BrowserProcessReleasesTheHandlerWithoutCallingIt) {
  TestApp app;
  cef_sim::set_process_arguments({"prog", "--lang=en", "https://x"});
  EXPECT_EQ(cef_execute_process(&main_args, app.give(), nullptr), -1);
  EXPECT_EQ(app.refs, 0);
  EXPECT_EQ(app.command_line_calls, 0);
  EXPECT_TRUE(cef_sim::calls("cb cef_app_t::on").empty());
}

// In a subprocess the handlers run and a result is chosen. A value from
// cef_sim::set_subprocess_result wins over CEF_SIM_SUBPROCESS_RESULT, which wins over 0. So
// gpu-process, with both 3 and "9", answers 3, and utility, with only "-4", answers -4. Renderer,
// with neither, answers 0 and is the only type that asks for the render process handler.
TEST_F(ProcessTest, SubProcessRunsTheHandlersAndAnswersItsResult) {
  struct Case {
    const char* type;
    std::optional<int> control_result;
    const char* environment_result;
    int expected;
    int render_handler_asks;
  };
  const Case cases[] = {
      {"renderer", std::nullopt, nullptr, 0, 1},
      {"gpu-process", 3, "9", 3, 0},
      {"utility", std::nullopt, "-4", -4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TestApp app;
    cef_sim::set_process_arguments({"prog", std::string("--type=") + c.type, "--lang=en"});
    if (c.control_result) {
      cef_sim::set_subprocess_result(*c.control_result);
    }
    if (c.environment_result) {
      setenv("CEF_SIM_SUBPROCESS_RESULT", c.environment_result, 1);
    }
    EXPECT_EQ(cef_execute_process(&main_args, app.give(), nullptr), c.expected);
    // Unset at once so the next case, which may set no environment result, does not inherit this
    // one.
    unsetenv("CEF_SIM_SUBPROCESS_RESULT");
    EXPECT_EQ(app.process_type, c.type);
    ASSERT_TRUE(app.seen_command_line);
    EXPECT_EQ(app.seen_command_line->program, "prog");
    EXPECT_EQ(app.seen_command_line->switches.size(), 3u); // type, lang and the app's own
    // Every subprocess type registers custom schemes exactly once.
    EXPECT_EQ(app.schemes_registered, 1);
    EXPECT_EQ(cef_sim::calls("cb cef_app_t::get_render_process_handler").size(),
              static_cast<size_t>(c.render_handler_asks));
    EXPECT_EQ(app.refs, 0);
    EXPECT_EQ(app.render_handler.refs, 0);
    // Recorded calls are cleared so the next case's count of get_render_process_handler calls
    // starts at zero.
    cef_sim::clear_calls();
    cef_sim::reset();
    ASSERT_NE(cef_api_hash(CEF_API_VERSION, 0), nullptr);
  }
}

// Each changed record is refused. cef_initialize answers 0, records one finding of the listed kind
// and releases the app's reference without running its command-line callback. A size of zero or
// 439 is a BadRecordSize, and each of the three flag settings is a BadArgument.
TEST_F(ProcessTest, InitializeRefusalsReleaseTheHandlerAndRecord) {
  struct Case {
    const char* name;
    std::function<void(cef_settings_t&)> change;
    Finding finding;
  };
  const Case cases[] = {
      {"size_zero", [](cef_settings_t& s) { s.size = 0; }, Finding::BadRecordSize},
      {"size_439", [](cef_settings_t& s) { s.size = 439; }, Finding::BadRecordSize},
      {"multi_threaded", [](cef_settings_t& s) { s.multi_threaded_message_loop = 1; },
       Finding::BadArgument},
      {"windowless", [](cef_settings_t& s) { s.windowless_rendering_enabled = 1; },
       Finding::BadArgument},
      {"pump_flag_2", [](cef_settings_t& s) { s.external_message_pump = 2; }, Finding::BadArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cef_sim::allow(c.finding);
    TestApp app;
    cef_settings_t settings = default_settings();
    c.change(settings);
    EXPECT_EQ(initialize(app, settings), 0);
    EXPECT_EQ(app.refs, 0);
    EXPECT_EQ(app.command_line_calls, 0);
    EXPECT_EQ(cef_sim::ledger().count(c.finding), 1u);
    // Reset so each case's finding count starts at zero; the hash is asked for again after it.
    cef_sim::reset();
    ASSERT_NE(cef_api_hash(CEF_API_VERSION, 0), nullptr);
  }
  cef_sim::allow(Finding::BadArgument);
  TestApp app;
  cef_settings_t settings = default_settings();
  // Each call takes its own reference through app.give(). Refs back at 0 shows that both refusals,
  // null main args and null settings, released theirs.
  EXPECT_EQ(cef_initialize(nullptr, &settings, app.give(), nullptr), 0);
  EXPECT_EQ(cef_initialize(&main_args, nullptr, app.give(), nullptr), 0);
  EXPECT_EQ(app.refs, 0);
}

// A second cef_initialize, whether while running or after cef_shutdown, answers 0 and records
// Misuse, two in all. Only after cef_sim::allow_reinitialize(true) does initialisation after
// shutdown succeed.
TEST_F(ProcessTest, InitializeOnceUnlessReinitialisationIsAllowed) {
  cef_sim::allow(Finding::Misuse);
  TestApp app;
  ASSERT_EQ(initialize(app), 1);
  EXPECT_EQ(initialize(app), 0); // already initialised
  shutdown();
  EXPECT_EQ(initialize(app), 0); // after shutdown
  EXPECT_EQ(cef_sim::ledger().count(Finding::Misuse), 2u);

  cef_sim::allow_reinitialize(true);
  ASSERT_EQ(initialize(app), 1);
  // Counts the first successful start and this one.
  EXPECT_EQ(app.handler.context_initialized, 2);
  shutdown();
  EXPECT_EQ(app.refs, 0);
  EXPECT_EQ(app.handler.refs, 0);
}

// cef_sim::refuse_initialize makes one cef_initialize fail without any finding, still releasing
// the app; the next call succeeds as usual.
TEST_F(ProcessTest, InjectedRefusalRecordsNothing) {
  cef_sim::refuse_initialize();
  TestApp app;
  EXPECT_EQ(initialize(app), 0);
  EXPECT_EQ(app.refs, 0);
  EXPECT_TRUE(cef_sim::ledger().findings.empty());
  ASSERT_EQ(initialize(app), 1);
  shutdown();
}

TEST_F(ProcessTest, InitializeRunsTheHandlersInOrderAndKeepsWhatTheyAdded) {
  // Named by process id so concurrent test processes do not share it. It is removed first so a
  // lock file left by an earlier run cannot satisfy the check below.
  auto dir = std::filesystem::temp_directory_path() / ("cef_core_init_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  TestApp app;
  cef_sim::set_process_arguments({"/opt/app/orbel-sigmo", "--enable-x", "page"});
  cef_settings_t settings = default_settings();
  EngineString cache((dir / "cache" / "cef").string());
  EngineString log((dir / "cef.log").string());
  // The setting holds the EngineString's text, so cache and log must live until initialisation has
  // copied them.
  settings.cache_path = *cache.get();
  settings.log_file = *log.get();
  settings.log_severity = LOGSEVERITY_VERBOSE;
  settings.remote_debugging_port = 9333;

  ASSERT_EQ(initialize(app, settings), 1);
  // The browser process passes no process type to the command-line callback; TestApp records that
  // as "<null>".
  EXPECT_EQ(app.process_type, "<null>");
  EXPECT_EQ(app.handler.preferences_registered, 1);
  EXPECT_EQ(app.handler.context_initialized, 1);
  // The lock file lands two levels inside a directory that did not exist, so initialisation made
  // the whole cache path.
  EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "cef" / "cef_sim.lock"));

  auto line = cef_sim::process_command_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->program, "/opt/app/orbel-sigmo");
  // The original switch and argument are kept, with the app's own from-app switch added after
  // enable-x.
  EXPECT_EQ(line->switches, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                                {"enable-x", std::nullopt}, {"from-app", std::nullopt}}));
  EXPECT_EQ(line->arguments, std::vector<std::string>{"page"});

  auto copied = cef_sim::initialize_settings();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->cache_path, (dir / "cache" / "cef").string());
  EXPECT_EQ(copied->log_severity, LOGSEVERITY_VERBOSE);
  EXPECT_EQ(copied->remote_debugging_port, 9333);

  shutdown();
  EXPECT_EQ(app.refs, 0);
  EXPECT_EQ(app.handler.refs, 0);
  // Read after shutdown, so the log holds both the start line and the shutdown line.
  std::ifstream in(dir / "cef.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("initialized"), std::string::npos);
  EXPECT_NE(text.find("shutdown complete"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// With set_context_initialized_posted, cef_initialize does not call on_context_initialized itself.
// Instead it leaves that call as the one pending UI task, which runs only when the queue is
// pumped.
TEST_F(ProcessTest, ContextInitializedCanComeFromTheFirstPostedTask) {
  cef_sim::set_context_initialized_posted(true);
  TestApp app;
  ASSERT_EQ(initialize(app), 1);
  EXPECT_EQ(app.handler.context_initialized, 0);
  EXPECT_EQ(cef_sim::pending_ui_tasks(), 1u);
  cef_sim::pump();
  EXPECT_EQ(app.handler.context_initialized, 1);
  shutdown();
}

// The app hands out no browser-process handler, yet initialisation succeeds and posted UI tasks
// still run when pumped.
TEST_F(ProcessTest, AHandlerWithoutABrowserProcessHandlerStillStarts) {
  TestApp app;
  app.hand_out_handler = false;
  ASSERT_EQ(initialize(app), 1);
  TestTask task;
  EXPECT_EQ(cef_post_task(TID_UI, task.give()), 1);
  cef_sim::pump();
  EXPECT_EQ(task.runs, 1);
  shutdown();
  EXPECT_EQ(app.refs, 0);
}

// cef_shutdown before any cef_initialize records Misuse. From another thread it records
// WrongThread and shuts nothing down, so the app is still held. The first call on the UI thread
// shuts down, and a second records Misuse again.
TEST_F(ProcessTest, ShutdownRunsOnceOnTheUiThreadAfterInitialize) {
  cef_sim::allow(Finding::Misuse);
  cef_sim::allow(Finding::WrongThread);
  cef_shutdown(); // never initialised
  TestApp app;
  ASSERT_EQ(initialize(app), 1);
  std::thread([] { cef_shutdown(); }).join();
  EXPECT_EQ(app.refs, 1); // still running
  shutdown();
  shutdown();
  cef_sim::Ledger book = cef_sim::ledger();
  EXPECT_EQ(book.count(Finding::Misuse), 2u);
  EXPECT_EQ(book.count(Finding::WrongThread), 1u);
  // Findings keep the order they were recorded in (Misuse, WrongThread, Misuse), so the second is
  // the one from the other thread.
  EXPECT_EQ(book.findings[1].thread, "other");
  EXPECT_EQ(app.refs, 0);
}

} // namespace
} // namespace cef_test
