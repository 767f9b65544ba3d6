/*
 * Tests the model's known-folder and temp-path lookups against the real file system. Each test
 * runs with HOME pointed at a fresh scratch directory and XDG_DATA_HOME and TMPDIR unset, and all
 * three are restored afterwards. known_folder wraps SHGetKnownFolderPath and frees each returned
 * path, so the task-memory count returns to zero. The cases cover resolution from the environment,
 * creation of a missing local application data folder, fallbacks when XDG_DATA_HOME is unusable,
 * failure results, per-folder overrides, task-memory counting and double-free aborts, and
 * temp-path formatting and buffer sizing.
 */
#include "fixture.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace win32_test {
namespace {

namespace fs = std::filesystem;

// Returns nullopt for an unset variable but an empty string for a set, empty one, so a restore can
// tell the two apart.
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// nullopt unsets the variable; any value overwrites it.
void put_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Widens each byte to one UTF-16 unit, which matches a UTF-8 path only when the path is all ASCII.
std::u16string ascii16(std::string_view text) {
  return {text.begin(), text.end()};
}

struct FolderAnswer {
  HRESULT result;
  std::optional<std::u16string> path; // none when *out was null
};

FolderAnswer known_folder(const KNOWNFOLDERID& id, DWORD flags = KF_FLAG_DEFAULT,
                          HANDLE token = nullptr) {
  PWSTR path = reinterpret_cast<PWSTR>(0x1); // must be overwritten in every case
  const HRESULT result = SHGetKnownFolderPath(id, flags, token, &path);
  // The path stays nullopt unless the call wrote a non-null pointer.
  FolderAnswer answer{result, std::nullopt};
  // A returned path is copied, then handed back to CoTaskMemFree, so each call through here leaves
  // outstanding_task_mem unchanged.
  if (path != nullptr) {
    answer.path = std::u16string(path);
    CoTaskMemFree(path);
  }
  return answer;
}

// Runs each test in a scratch home with HOME, XDG_DATA_HOME and TMPDIR restored afterwards.
class FoldersTest : public Win32Test {
protected:
  void SetUp() override {
    Win32Test::SetUp();
    // The variables are saved before anything changes them, so TearDown can put back the outer
    // values.
    for (const char* name : kVariables) {
      saved_.emplace_back(name, get_env(name));
    }
    // mkdtemp rewrites the trailing XXXXXX in the string's own buffer, so pattern holds the
    // created name afterwards.
    std::string pattern = (fs::temp_directory_path() / "win32-folders-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    put_env("HOME", home_.string());
    // Unset so every lookup starts from HOME alone, unless a test sets them.
    put_env("XDG_DATA_HOME", std::nullopt);
    put_env("TMPDIR", std::nullopt);
  }
  void TearDown() override {
    // Restores the environment before removing the scratch home, then lets the base fixture reset
    // the model.
    for (const auto& [name, value] : saved_) {
      put_env(name, value);
    }
    fs::remove_all(home_);
    Win32Test::TearDown();
  }

  // The variables saved and restored around every test.
  static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "TMPDIR"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  fs::path home_;
};

TEST_F(FoldersTest, KnownFoldersComeFromTheEnvironment) {
  const fs::path share = home_ / ".local" / "share";
  const fs::path data = home_ / "data";
  fs::create_directories(share);
  fs::create_directories(data);

  EXPECT_EQ(known_folder(FOLDERID_Profile).path, ascii16(home_.string()));
  EXPECT_EQ(known_folder(FOLDERID_LocalAppData).path, ascii16(share.string()));

  put_env("XDG_DATA_HOME", data.string());
  EXPECT_EQ(known_folder(FOLDERID_LocalAppData).path, ascii16(data.string()));
  put_env("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(known_folder(FOLDERID_LocalAppData).path, ascii16(share.string()))
      << "a relative XDG_DATA_HOME is ignored";

  // Set but empty, so the lookup must fall back to the password database.
  put_env("HOME", "");
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  // Checked only where that directory exists, since a missing folder makes the lookup fail
  // instead.
  if (fs::is_directory(user->pw_dir)) {
    EXPECT_EQ(known_folder(FOLDERID_Profile).path, ascii16(user->pw_dir))
        << "an empty HOME falls back to the password database";
  }
  // Every path was freed inside known_folder.
  EXPECT_EQ(win32_sim::outstanding_task_mem(), 0u);
}

// The folder's permission bits in octal ("700"), or "missing".
std::string octal_mode(const fs::path& folder) {
  // Zeroed before ::stat fills it.
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return "missing";
  }
  char text[8];
  // 07777 keeps the permission bits plus the setuid, setgid and sticky bits; "%o" prints no
  // leading zero, so 0700 becomes "700". Eight chars hold the four digits and the NUL.
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(status.st_mode & 07777));
  return text;
}

// As on the system modelled, where the profile always holds it, the local application data
// folder exists once asked for: what is missing of it is made private to the user (0700, as the
// XDG base-directory rules say), and what exists keeps its mode.
TEST_F(FoldersTest, LocalAppDataIsMadeWhereMissing) {
  struct Case {
    const char* label;
    std::vector<std::pair<fs::path, std::string>> existing; // made first, under the home
    std::optional<fs::path> data_home;                      // XDG_DATA_HOME under the home
    fs::path expected;                                      // under the home
    std::vector<std::pair<fs::path, std::string>> modes;    // afterwards, under the home
  };
  // Traced: in a bare home both .local and .local/share are made 700. An existing .local keeps its
  // 755, and only share is made. A missing XDG_DATA_HOME has each missing level made 700. An
  // existing one keeps its mode untouched.
  const Case cases[] = {
      {"bare home", {}, std::nullopt, ".local/share", {{".local", "700"}, {".local/share", "700"}}},
      {"home with .local",
       {{".local", "755"}},
       std::nullopt,
       ".local/share",
       {{".local", "755"}, {".local/share", "700"}}},
      {"missing XDG_DATA_HOME", {}, "x/data", "x/data", {{"x", "700"}, {"x/data", "700"}}},
      {"existing XDG_DATA_HOME", {{"data", "755"}}, "data", "data", {{"data", "755"}}},
  };
  // The old mask is restored after the loop.
  const mode_t saved_umask = ::umask(022); // a default mode would show as 0755
  for (const Case& c : cases) {
    // Each case gets its own home named by its label, so no case sees another's folders.
    const fs::path home = home_ / c.label;
    fs::create_directory(home);
    for (const auto& [folder, mode] : c.existing) {
      fs::create_directory(home / folder);
      // The mode text is parsed as octal.
      fs::permissions(home / folder, static_cast<fs::perms>(std::stoi(mode, nullptr, 8)));
    }
    put_env("HOME", home.string());
    put_env("XDG_DATA_HOME", c.data_home
                                 ? std::optional<std::string>((home / *c.data_home).string())
                                 : std::nullopt);
    EXPECT_EQ(known_folder(FOLDERID_LocalAppData).path, ascii16((home / c.expected).string()))
        << c.label;
    for (const auto& [folder, mode] : c.modes) {
      EXPECT_EQ(octal_mode(home / folder), mode) << c.label << ": " << folder;
    }
  }
  ::umask(saved_umask);
}

// An XDG_DATA_HOME that cannot be made (a file, or a path under one) is passed over for the
// home's .local/share; only where that cannot be made either does the lookup fail.
TEST_F(FoldersTest, AnUnusableDataHomeFallsBackToTheHomesShare) {
  // A regular file, used to make a data home unusable.
  const fs::path file = home_ / "a-file";
  std::ofstream(file) << "not a folder";
  struct Case {
    const char* label;
    fs::path data_home;
    fs::path home;
    std::optional<fs::path> expected;
  };
  // Traced: with HOME missing, or with HOME being that file, .local/share cannot be made either,
  // so the lookup fails.
  const Case cases[] = {
      {"a file", file, home_, home_ / ".local" / "share"},
      {"under a file", file / "data", home_, home_ / ".local" / "share"},
      {"under a file, no home", file / "data", "/nonexistent/win32-home", std::nullopt},
      {"under a file, share under a file", file / "data", file, std::nullopt},
  };
  for (const Case& c : cases) {
    put_env("HOME", c.home.string());
    put_env("XDG_DATA_HOME", c.data_home.string());
    const FolderAnswer answer = known_folder(FOLDERID_LocalAppData);
    EXPECT_EQ(answer.path, c.expected ? std::optional(ascii16(c.expected->string())) : std::nullopt)
        << c.label;
    // The result succeeds exactly when a path is expected.
    EXPECT_EQ(SUCCEEDED(answer.result), c.expected.has_value()) << c.label;
  }
}

TEST_F(FoldersTest, FailuresAnswerAnHresultAndANullPath) {
  // A lone 0xFF byte is never valid UTF-8, so this folder's name cannot be converted.
  const std::string not_utf8 = home_.string() + "/bad\xff";
  fs::create_directories(not_utf8);
  const fs::path blocked = home_ / "blocked";
  fs::create_directories(blocked);
  // A file named .local stops .local/share from being made.
  std::ofstream(blocked / ".local") << "a file where the folder would go";
  struct Case {
    const char* label;
    std::optional<std::string> home;
    const KNOWNFOLDERID* id;
    DWORD flags;
    HANDLE token;
    HRESULT expected;
  };
  // Matches no known folder id.
  const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const Case cases[] = {
      {"missing folder", "/nonexistent/win32-home", &FOLDERID_Profile, 0, nullptr,
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"missing home", "/nonexistent/win32-home", &FOLDERID_LocalAppData, 0, nullptr,
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"share blocked by a file", blocked.string(), &FOLDERID_LocalAppData, 0, nullptr,
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"not UTF-8", not_utf8, &FOLDERID_Profile, 0, nullptr,
       HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
      {"unknown id", std::nullopt, &unknown, 0, nullptr, E_INVALIDARG},
      {"flags", std::nullopt, &FOLDERID_Profile, 0x8000, nullptr, E_INVALIDARG},
      {"token", std::nullopt, &FOLDERID_Profile, 0, reinterpret_cast<HANDLE>(4), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // Cases with no home keep the scratch home, so only the id, flags or token are wrong.
    put_env("HOME", c.home.value_or(home_.string()));
    const FolderAnswer answer = known_folder(*c.id, c.flags, c.token);
    EXPECT_EQ(answer.result, c.expected) << c.label;
    // Every failure leaves the output pointer null.
    EXPECT_EQ(answer.path, std::nullopt) << c.label;
  }
  // A null output pointer is itself rejected.
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(FoldersTest, OverridesReplaceTheAnswerPerFolder) {
  // An override replaces the answer for one folder only; Profile still comes from HOME.
  win32_sim::set_known_folder(FOLDERID_LocalAppData, fs::path("/somewhere/else"));
  EXPECT_EQ(known_folder(FOLDERID_LocalAppData).path, u"/somewhere/else");
  EXPECT_EQ(known_folder(FOLDERID_Profile).path, ascii16(home_.string()));

  // A nullopt override makes the folder read as missing.
  win32_sim::set_known_folder(FOLDERID_Profile, std::nullopt);
  EXPECT_EQ(known_folder(FOLDERID_Profile).result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  // Clearing the override brings back the environment lookup.
  win32_sim::clear_known_folder(FOLDERID_Profile);
  EXPECT_EQ(known_folder(FOLDERID_Profile).path, ascii16(home_.string()));
}

TEST_F(FoldersTest, TaskMemoryIsCountedUntilFreed) {
  PWSTR first = nullptr;
  PWSTR second = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &first), S_OK);
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &second), S_OK);
  EXPECT_EQ(win32_sim::outstanding_task_mem(), 2u);
  CoTaskMemFree(first);
  CoTaskMemFree(nullptr);
  // Freeing null changes nothing, so one allocation is still outstanding.
  EXPECT_EQ(win32_sim::outstanding_task_mem(), 1u);
  CoTaskMemFree(second);
  EXPECT_EQ(win32_sim::outstanding_task_mem(), 0u);
}

using FoldersDeathTest = FoldersTest;

TEST_F(FoldersDeathTest, FreeingTwiceOrAForeignPointerAborts) {
  // The death statements run in a child process; "threadsafe" has the child re-run the test binary
  // up to this test instead of working from a forked copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PWSTR path = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path), S_OK);
  CoTaskMemFree(path);
  // A second free of the same pointer aborts with a message naming CoTaskMemFree.
  EXPECT_DEATH(CoTaskMemFree(path), "CoTaskMemFree");
  char16_t foreign[4] = {};
  // A pointer the model never handed out aborts the same way.
  EXPECT_DEATH(CoTaskMemFree(foreign), "CoTaskMemFree");
}

TEST_F(FoldersTest, TempPathComesFromTmpdirWithATrailingSlash) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::optional<fs::path> override_path;
    std::u16string expected;
  };
  // Traced: an unset, relative, empty or non-UTF-8 TMPDIR falls back to /tmp/. A trailing slash is
  // added once, never doubled, and an override wins over TMPDIR.
  const Case cases[] = {
      {std::nullopt, std::nullopt, u"/tmp/"},
      {"/var/scratch", std::nullopt, u"/var/scratch/"},
      {"/var/scratch/", std::nullopt, u"/var/scratch/"},
      {"relative", std::nullopt, u"/tmp/"},
      {"", std::nullopt, u"/tmp/"},
      {"/bad\xff", std::nullopt, u"/tmp/"},
      {"/var/scratch", fs::path("/override"), u"/override/"},
  };
  for (const Case& c : cases) {
    put_env("TMPDIR", c.tmpdir);
    // nullopt clears any override left by an earlier case.
    win32_sim::set_temp_path(c.override_path);
    char16_t buffer[64] = {};
    // The count excludes the NUL, so "/var/scratch/" answers 13.
    EXPECT_EQ(GetTempPath2W(64, buffer), c.expected.size()) << c.tmpdir.value_or("unset");
    EXPECT_EQ(std::u16string(buffer), c.expected);
    // The older call answers the same.
    EXPECT_EQ(GetTempPathW(64, buffer), c.expected.size());
  }
}

TEST_F(FoldersTest, ATooSmallBufferGetsTheSizeNeededAndStaysUntouched) {
  put_env("TMPDIR", "/var/scratch"); // "/var/scratch/" is 13 units, 14 with the NUL
  char16_t buffer[14];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // 13 units cannot hold the 13 characters plus the NUL, so the call answers the 14 needed and
  // writes nothing, as the next checks show.
  EXPECT_EQ(GetTempPath2W(13, buffer), 14u);
  // A zero size with a null buffer is the plain size query.
  EXPECT_EQ(GetTempPathW(0, nullptr), 14u);
  EXPECT_EQ(std::u16string(buffer, 14), std::u16string(14, u'#'));
  // At 14 the path fits, and the answer drops to its length, 13.
  EXPECT_EQ(GetTempPath2W(14, buffer), 13u);
  EXPECT_EQ(std::u16string(buffer), u"/var/scratch/");
}

} // namespace
} // namespace win32_test
