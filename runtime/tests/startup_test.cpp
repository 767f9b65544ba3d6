// Start-up in the browser process: switches, remote debugging, settings, the cache folder and the
// fatal refusals, through the simulated engine in this process.
#include "engine_fixture.h"

#include "runtime/cef_impl/handler_object.h"
#include "runtime/lib/cache_folder.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <gmock/gmock.h>
#include <knownfolders.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing_support::EngineTest;
using wendra::SwitchEntry;

using Switches = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The features the fixed switches put into disable-features; when a value is already there, each
// listed feature it lacks is appended after a comma, so "A" becomes "A," followed by this whole
// list.
const std::string kAllFeatures = "BlockInsecurePrivateNetworkRequests,"
                                 "PrivateNetworkAccessSendPreflights,GlicActor,GlicActorUi,"
                                 "ActorUiThemed";

// One table row: the framework's switches going in, and the head of the list expected after
// add_fixed_switches. Only that head is compared, so switches added further on are not pinned by
// the row.
struct DisableFeaturesCase {
  const char* name;
  std::vector<SwitchEntry> framework;
  std::vector<SwitchEntry> expected_start; // the list's head after the fixed switches
};

// The match on disable-features accepts any count of leading dashes but is case-sensitive, and
// only the first match is extended. A capitalised name is left alone, so the row expects it first,
// followed by the two fixed switches.
TEST(AppendSwitchValue, DisableFeaturesTable) {
  // The list without BlockInsecurePrivateNetworkRequests and GlicActor. With "GlicActor, Foo",
  // GlicActor is already a piece, so the expected value gets BlockInsecurePrivateNetworkRequests
  // and then this tail, skipping GlicActor.
  const std::string rest4 = ",PrivateNetworkAccessSendPreflights,GlicActorUi,ActorUiThemed";
  const std::vector<DisableFeaturesCase> cases = {
      {"absent", {}, {{"--enable-media-stream", {}}, {"--disable-features", kAllFeatures}}},
      {"present with another feature, comma and space",
       {{"--disable-features", "GlicActor, Foo"}},
       {{"--disable-features", "GlicActor, Foo,BlockInsecurePrivateNetworkRequests" + rest4}}},
      {"three dashes, no value",
       {{"---disable-features", {}}},
       {{"---disable-features", kAllFeatures}}},
      {"twice: only the first grows",
       {{"--disable-features", "A"}, {"--disable-features", "B"}},
       {{"--disable-features", "A," + kAllFeatures}, {"--disable-features", "B"}}},
      {"empty value keeps its empty piece",
       {{"--disable-features", ""}},
       {{"--disable-features", "," + kAllFeatures}}},
      {"capitalised name does not match",
       {{"--Disable-features", "X"}},
       {{"--Disable-features", "X"},
        {"--enable-media-stream", {}},
        {"--disable-features", kAllFeatures}}},
  };
  // Each row works on its own copy of the framework switches, so rows cannot see each other's
  // additions.
  for (const auto& c : cases) {
    std::vector<SwitchEntry> switches = c.framework;
    add_fixed_switches(switches, std::nullopt);
    // Stops the row before the slice below would read past the end of a list shorter than
    // expected.
    ASSERT_GE(switches.size(), c.expected_start.size()) << c.name;
    EXPECT_EQ(
        std::vector<SwitchEntry>(switches.begin(), switches.begin() + c.expected_start.size()),
        c.expected_start)
        << c.name;
  }
}

// The joined text is parsed back by the engine's own command-line parser. Spaces, embedded quotes,
// trailing backslashes and an empty argument must each come back as one argument. "x
// --type=renderer" must stay a plain argument rather than become a type switch, which the death
// test below shows makes the engine take the process for a sub-process.
TEST(JoinCommandLine, EachArgumentStaysOneArgumentForTheEngine) {
  const std::vector<std::string> arguments = {"C:/app dir/app.exe",
                                              "--flag=a b",
                                              "x --type=renderer",
                                              "say \"hi\"",
                                              "trail\\ ing\\",
                                              "",
                                              "plain"};
  cef_command_line_t* line = cef_command_line_create();
  ASSERT_NE(line, nullptr);
  const std::string text = join_command_line(arguments);
  // Zero-initialised so the conversion fills an empty string; the converted copy is cleared once
  // init_from_string has read it.
  cef_string_t engine_text{};
  cef_string_utf8_to_utf16(text.data(), text.size(), &engine_text);
  line->init_from_string(line, &engine_text);
  cef_string_utf16_clear(&engine_text);
  auto seen = cef_sim::snapshot(line);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->program, "C:/app dir/app.exe");
  EXPECT_THAT(seen->switches,
              ElementsAre(std::pair<std::string, std::optional<std::string>>("flag", "a b")));
  EXPECT_THAT(seen->arguments,
              ElementsAre("x --type=renderer", "say \"hi\"", "trail\\ ing\\", "", "plain"));
  // Arguments with nothing to protect are joined by single spaces, with no quotes added.
  EXPECT_EQ(join_command_line({"app", "--type=renderer"}), "app --type=renderer");
  // Gives back the only reference taken above; the ledger and the handler count must both be zero
  // after it.
  line->base.release(&line->base);
  EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
  EXPECT_EQ(runtime::live_handler_blocks.load(), 0);
}

class Startup : public EngineTest {
protected:
  // The switch names the engine recorded for the process command line, with their dashes already
  // stripped; the list is empty when no command line was made.
  Switches engine_switches() {
    auto line = cef_sim::process_command_line();
    return line ? line->switches : Switches{};
  }
};

// Port switches appear only for a set value other than "0". The value is passed on exactly as
// written: "00" and " 9222" are kept, leading zero and space included. The address is always
// loopback. The last case adds nothing, like an unset variable.
TEST_F(Startup, RemoteDebuggingOnlyWhenTheVariableNamesAPort) {
  struct Case {
    const char* value; // null: unset
    std::optional<std::string> port;
  };
  const Case cases[] = {{nullptr, std::nullopt}, {"0", std::nullopt}, {"00", "00"},
                        {" 9222", " 9222"},      {"19304", "19304"},  {"\xff\xfe", std::nullopt}};
  for (const Case& c : cases) {
    // Each row starts from a fresh engine with plain process arguments, so the ledger check at its
    // end covers that row alone.
    cef_sim::reset();
    cef_sim::set_process_arguments({"app"});
    if (c.value == nullptr) {
      unsetenv("WENDRA_CEF_REMOTE_DEBUGGING_PORT");
    } else {
      setenv("WENDRA_CEF_REMOTE_DEBUGGING_PORT", c.value, 1);
    }
    CefRuntime runtime = init_cef_runtime(start_args());
    Switches expected = {{"enable-media-stream", std::nullopt}, {"disable-features", kAllFeatures}};
    if (c.port) {
      expected.emplace_back("remote-debugging-port", *c.port);
      expected.emplace_back("remote-debugging-address", "127.0.0.1");
    }
    EXPECT_EQ(engine_switches(), expected) << (c.value ? c.value : "unset");
    run(std::move(runtime));
    EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
    EXPECT_EQ(runtime::live_handler_blocks.load(), 0);
  }
}

// The framework's switches come first, with their dashes stripped, ahead of enable-media-stream
// and disable-features. An item with no leading dashes, like "plain", reaches the engine as an
// argument, not a switch.
TEST_F(Startup, FrameworkSwitchesReachTheEnginesCommandLineBeforeTheRuntimesOwn) {
  wendra::RuntimeStartArgs args = start_args();
  args.startup_items.push_back(
      {wendra::StartupItem::Switches{{{"--lang", "ko"}, {"--disable-gpu", {}}, {"plain", {}}}}});
  CefRuntime runtime = init_cef_runtime(std::move(args));
  EXPECT_EQ(engine_switches(), (Switches{{"lang", "ko"},
                                         {"disable-gpu", std::nullopt},
                                         {"enable-media-stream", std::nullopt},
                                         {"disable-features", kAllFeatures}}));
  EXPECT_THAT(cef_sim::process_command_line()->arguments, ElementsAre("plain"));
  run(std::move(runtime));
}

// The cache lives under the app-data folder, then the app id, then "cef", and it is created before
// the engine starts. The log file sits inside it. Resources and locales are found next to the
// executable. The settings' debugging port stays 0 because the port goes only by switch.
TEST_F(Startup, SettingsNameTheExecutableTheCacheFolderAndTheResources) {
  CefRuntime runtime = init_cef_runtime(start_args());
  auto settings = cef_sim::initialize_settings();
  ASSERT_TRUE(settings.has_value());
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  const auto cache = folder_ / "appdata" / "org.example.test" / "cef";
  EXPECT_EQ(settings->no_sandbox, 1);
  EXPECT_EQ(settings->browser_subprocess_path, exe.string());
  EXPECT_EQ(settings->cache_path, cache.string());
  EXPECT_TRUE(std::filesystem::is_directory(cache));
  EXPECT_EQ(settings->log_file, (cache / "cef.log").string());
  EXPECT_EQ(settings->log_severity, 1);
  EXPECT_EQ(settings->resources_dir_path, exe.parent_path().string());
  EXPECT_EQ(settings->locales_dir_path, (exe.parent_path() / "locales").string());
  EXPECT_EQ(settings->external_message_pump, 1);
  EXPECT_EQ(settings->multi_threaded_message_loop, 0);
  EXPECT_EQ(settings->remote_debugging_port, 0);
  run(std::move(runtime));
}

// An empty CEF_PATH is taken as the resources folder as it stands, so the locales folder joined
// under it becomes the relative "locales".
TEST_F(Startup, EmptyCefPathGivesRelativeLocales) {
  setenv("CEF_PATH", "", 1);
  CefRuntime runtime = init_cef_runtime(start_args());
  EXPECT_EQ(cef_sim::initialize_settings()->resources_dir_path, "");
  EXPECT_EQ(cef_sim::initialize_settings()->locales_dir_path, "locales");
  run(std::move(runtime));
}

// Sets an environment variable (none: unsets it) for the life of the object.
class ScopedVariable {
public:
  // The old value is saved before the new one is put, so the destructor restores it, or unsets the
  // variable if it was unset. Copying is deleted so the restore happens once.
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      saved_ = old;
    }
    put(value);
  }
  ~ScopedVariable() { put(saved_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  void put(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> saved_;
};

// The folder's permission bits in octal ("700").
std::string mode_of(const std::filesystem::path& folder) {
  // Eight characters hold any octal mode up to 7777 plus the terminating NUL.
  char text[8];
  std::snprintf(text, sizeof text, "%o",
                static_cast<unsigned>(std::filesystem::symlink_status(folder).permissions()));
  return text;
}

// A user whose home has no .local/share yet (root on a new machine, a service account) keeps the
// cache in that home, not in a temporary folder every user shares.
TEST_F(Startup, AHomeWithoutItsDataFolderHoldsTheCache) {
  // With no local app-data folder and XDG_DATA_HOME unset, the cache goes under HOME/.local/share
  // even though that folder does not exist yet, and not into the temporary folder set just below.
  win32_sim::clear_known_folder(FOLDERID_LocalAppData);
  win32_sim::set_temp_path(folder_ / "tmp");
  const std::filesystem::path home = folder_ / "home";
  std::filesystem::create_directories(home);
  ScopedVariable home_variable("HOME", home.string());
  ScopedVariable data_home("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(cache_folder("org.example.test"),
            home / ".local" / "share" / "org.example.test" / "cef");
}

// With no app-data folder the cache goes below the temporary folder, with or without
// GetTempPath2W. The app's folder there is created with mode 700.
TEST_F(Startup, CacheFallsBackToAPrivateFolderInTheTemporaryFolder) {
  win32_sim::set_known_folder(FOLDERID_LocalAppData, std::nullopt);
  win32_sim::set_temp_path(folder_ / "tmp");
  std::filesystem::create_directories(folder_ / "tmp");
  for (bool has_temp_path2 : {true, false}) {
    win32_sim::set_procedure_available("kernel32.dll", "GetTempPath2W", has_temp_path2);
    EXPECT_EQ(cache_folder("org.example.test"), folder_ / "tmp" / "org.example.test" / "cef");
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "tmp" / "org.example.test" / "cef"));
  EXPECT_EQ(mode_of(folder_ / "tmp" / "org.example.test"), "700");

  // A folder of the user's own that others could read (an older start made it 0755) is closed.
  std::filesystem::permissions(folder_ / "tmp" / "org.example.test",
                               std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  // The second start finds group and others able to read the folder and takes those bits away
  // again; the cef folder inside is checked for 700 too.
  EXPECT_EQ(cache_folder("org.example.test"), folder_ / "tmp" / "org.example.test" / "cef");
  EXPECT_EQ(mode_of(folder_ / "tmp" / "org.example.test"), "700");
  EXPECT_EQ(mode_of(folder_ / "tmp" / "org.example.test" / "cef"), "700");
}

// The threadsafe style is set before the fixture's set-up, so each death check runs the test again
// from its start in a new process instead of forking this one.
class StartupDeath : public EngineTest {
protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineTest::SetUp();
  }
};

// Every refusal ends the process with code 101. Each expected text is a regular expression matched
// against the child's error output.
TEST_F(StartupDeath, RefusalsAreFatalWithTheirTexts) {
  EXPECT_EXIT(
      {
        cef_sim::refuse_initialize();
        (void)init_cef_runtime(start_args());
      },
      testing::ExitedWithCode(101),
      "cef_initialize failed! CEF refused to initialize. This often happens if another instance "
      "of 'wendra dev' is already running and holding the CEF cache lock. Please kill any other "
      "running instances.");
  EXPECT_EXIT(
      {
        cef_sim::fail_task_runner();
        (void)init_cef_runtime(start_args());
      },
      testing::ExitedWithCode(101), "null task runner");
  EXPECT_EXIT(
      {
        cef_sim::fail_command_line_create();
        (void)init_cef_runtime(start_args());
      },
      testing::ExitedWithCode(101), "command line");
  // The engine takes the process for a sub-process although the runtime found no "type".
  EXPECT_EXIT(
      {
        cef_sim::set_process_arguments({"app", "--type=renderer"});
        (void)init_cef_runtime(start_args());
      },
      testing::ExitedWithCode(101), "cannot execute browser process");
}

// A fallback folder another user made first, or one that leads elsewhere, would hand that user
// the profile: the start is refused instead.
TEST_F(StartupDeath, AFallbackFolderNotTheUsersOwnIsRefused) {
  // The app's fallback folder is first made a directory link and must be refused. It is then
  // replaced by a real folder given to another user, which must be refused too.
  win32_sim::set_known_folder(FOLDERID_LocalAppData, std::nullopt);
  win32_sim::set_temp_path(folder_ / "tmp");
  const std::filesystem::path taken = folder_ / "tmp" / "org.example.test";
  std::filesystem::create_directories(folder_ / "tmp");
  std::filesystem::create_directories(folder_ / "elsewhere");
  std::filesystem::create_directory_symlink(folder_ / "elsewhere", taken);
  EXPECT_EXIT((void)cache_folder("org.example.test"), testing::ExitedWithCode(101),
              "is a symbolic link");

  std::filesystem::remove(taken);
  std::filesystem::create_directory(taken);
  constexpr uid_t kOtherUser = 65534; // nobody
  // Giving a folder away needs privilege. Without it the test is skipped from here on, after the
  // link case has already run.
  if (::chown(taken.c_str(), kOtherUser, kOtherUser) != 0) {
    GTEST_SKIP() << "cannot give a folder to another user here (not root): the case of "
                    "another user's fallback folder is not run";
  }
  EXPECT_EXIT((void)cache_folder("org.example.test"), testing::ExitedWithCode(101),
              "belongs to another user");
}

// Inside the user's own fallback folder, left open to others, another user may have placed links
// or folders of their own before the start closed it: what the engine would enter or open there
// must be the user's own, not a link, or the start is refused.
TEST_F(StartupDeath, WhatTheFallbackFolderHoldsMustBeTheUsersOwn) {
  // Each row plants a link at a different place below a fallback folder left open to all (mode
  // 777), in its own temporary folder so rows do not meet. The start must refuse and name the
  // link's path from the app's folder down.
  win32_sim::set_known_folder(FOLDERID_LocalAppData, std::nullopt);
  namespace fs = std::filesystem;
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directories(elsewhere / "folder");
  std::ofstream(elsewhere / "file") << "another user's";
  struct Case {
    const char* label;
    const char* link;   // made a link to elsewhere, below the fallback folder
    const char* target; // in elsewhere
  };
  const Case cases[] = {
      {"cef", "cef", "folder"},
      {"log", "cef/cef.log", "file"},
      {"profiles", "cef/chromium-profiles", "folder"},
      {"lock", "cef/cef_sim.lock", "file"},
  };
  for (const Case& c : cases) {
    const fs::path fallback = folder_ / c.label / "org.example.test";
    fs::create_directories((fallback / c.link).parent_path());
    fs::permissions(fallback, fs::perms::all);
    fs::create_symlink(elsewhere / c.target, fallback / c.link);
    win32_sim::set_temp_path(folder_ / c.label);
    EXPECT_EXIT((void)cache_folder("org.example.test"), testing::ExitedWithCode(101),
                std::string("org.example.test/") + c.link + ": it is a symbolic link")
        << c.label;
  }

  constexpr uid_t kOtherUser = 65534; // nobody
  // Real folders on the engine's path that belong to another user are refused as well. The
  // parentheses in the expected text are escaped because it is a regular expression.
  for (const char* owned : {"cef", "cef/chromium-profiles"}) {
    const fs::path fallback = folder_ / "owned" / owned / "org.example.test";
    fs::create_directories(fallback / owned);
    fs::permissions(fallback, fs::perms::all);
    if (::chown((fallback / owned).c_str(), kOtherUser, kOtherUser) != 0) {
      GTEST_SKIP() << "cannot give a folder to another user here (not root): the case of "
                      "another user's folder inside the fallback folder is not run";
    }
    win32_sim::set_temp_path(fallback.parent_path());
    EXPECT_EXIT((void)cache_folder("org.example.test"), testing::ExitedWithCode(101),
                std::string("org.example.test/") + owned +
                    ": it belongs to another user \\(uid 65534\\)")
        << owned;
  }
}

} // namespace
} // namespace runtime
