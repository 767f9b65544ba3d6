/*
 * Tests choose_cef_path, which picks the folder holding the CEF library; cef_candidate_folders,
 * the ordered folders it searches; and default_remote_debugging_port. Each table case builds a
 * fresh temporary tree, returns the CEF_PATH value to start from, and compares the chosen folder
 * with the expected one, where none means the value stays as it is. The remote-debugging tests
 * save the real environment variable before they run and restore it afterwards.
 */
#include "cef_environment.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbel_sigmo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A tree with the executable's folder D at <root>/app/bin, so D/.. and D/../lib stay inside it.
struct Tree {
  // Declared before exe_folder on purpose: members are built in declaration order, and
  // exe_folder's initializer needs root to exist already.
  TempFolder root;
  fs::path exe_folder = root.make_folder("app/bin");

  // Writes an empty file: only the name matters, and the cases show that "libcef.dll" and a
  // framework name count as well.
  void library(const fs::path& folder, const char* name = "libcef.so") const {
    root.write(folder / name, "");
  }
  // The first entry of D/../lib as the system lists it.
  fs::path first_lib_entry() const {
    // The listing order is left to the system, so LibEntriesInListingOrder derives its expected
    // folder from this call instead of assuming "one".
    return fs::directory_iterator(exe_folder / ".." / "lib")->path().filename();
  }
};

struct Case {
  const char* name;
  // Builds the tree; answers the CEF_PATH value to start with (none: absent).
  std::function<std::optional<std::string>(const Tree&)> arrange;
  // The folder CEF_PATH must become, or none for "unchanged".
  std::function<std::optional<fs::path>(const Tree&)> expected;
};

std::optional<fs::path> unchanged(const Tree&) {
  return std::nullopt;
}

const std::vector<Case> cases = {
    {"KeptWhenItAlreadyHoldsTheLibrary",
     [](const Tree& t) {
       // The current value holds "libcef.dll" and is kept, even though the executable's folder
       // holds the library as well.
       t.library("other", "libcef.dll");
       t.library("app/bin");
       return (t.root.path() / "other").string();
     },
     unchanged},
    {"ReplacedByTheFirstCandidateWhenItLacksTheLibrary",
     [](const Tree& t) {
       // The current folder lacks the library; of the two candidates, resources/cef wins because
       // it comes before Frameworks in the search order.
       t.root.make_folder("empty");
       t.library("app/bin/Frameworks");
       t.library("app/bin/resources/cef");
       return (t.root.path() / "empty").string();
     },
     [](const Tree& t) { return t.exe_folder / "resources" / "cef"; }},
    {"KeptWhenNoCandidateHoldsTheLibrary",
     [](const Tree& t) {
       t.root.make_folder("empty");
       return (t.root.path() / "empty").string();
     },
     unchanged},
    {"ReplacedWhenNotUtf8EvenIfTheFolderHoldsTheLibrary",
     [](const Tree& t) {
       // Rejected for its name alone, although the folder it names holds the library.
       t.library("bad\xff");
       t.library("app/Resources/resources/cef");
       return (t.root.path() / "bad\xff").string();
     },
     [](const Tree& t) { return t.exe_folder / ".." / "Resources" / "resources" / "cef"; }},
    {"AbsentAndTheExecutablesFolderWinsOverLaterCandidates",
     [](const Tree& t) {
       // Both D and D/../Frameworks hold the library; D comes first in the order.
       t.library("app/bin");
       t.library("app/Frameworks");
       return std::nullopt;
     },
     [](const Tree& t) { return t.exe_folder; }},
    {"ParentFrameworksKeepsTheDotDotAsWritten",
     [](const Tree& t) {
       // The expected path keeps ".." as written, so the paths are compared without normalizing;
       // the lib entry holds the library too but comes later.
       t.library("app/Frameworks");
       t.library("app/lib/a/resources/cef");
       return std::nullopt;
     },
     [](const Tree& t) { return t.exe_folder / ".." / "Frameworks"; }},
    {"LibEntriesInListingOrder",
     [](const Tree& t) {
       t.library("app/lib/one/resources/cef");
       t.library("app/lib/two/resources/cef");
       t.library("app/lib/three/resources/cef");
       return std::nullopt;
     },
     [](const Tree& t) {
       return t.exe_folder / ".." / "lib" / t.first_lib_entry() / "resources" / "cef";
     }},
    {"AFolderNamedLikeTheLibraryCounts",
     [](const Tree& t) {
       // A folder bearing the library's name is enough: only the name's presence is checked, not
       // the kind of entry.
       t.root.make_folder("app/resources/cef/libcef.dll");
       return std::nullopt;
     },
     [](const Tree& t) { return t.exe_folder / ".." / "resources" / "cef"; }},
    {"ADanglingLinkDoesNotCountALinkToAFileDoes",
     [](const Tree& t) {
       // A link whose target is missing does not count, while a link named like the framework that
       // points to a real file does.
       fs::create_symlink(t.root.path() / "missing.so", t.exe_folder / "libcef.so");
       t.root.write("real.so", "");
       t.root.make_folder("app/bin/Frameworks");
       fs::create_symlink(t.root.path() / "real.so",
                          t.exe_folder / "Frameworks" / "Chromium Embedded Framework.framework");
       return std::nullopt;
     },
     [](const Tree& t) { return t.exe_folder / "Frameworks"; }},
};

class ChooseCefPath : public ::testing::TestWithParam<Case> {};

TEST_P(ChooseCefPath, FollowsTheSearchOrder) {
  const Tree tree;
  const auto current = GetParam().arrange(tree);
  const auto chosen = choose_cef_path(current, [&] { return std::optional(tree.exe_folder); });
  EXPECT_EQ(chosen, GetParam().expected(tree));
}

INSTANTIATE_TEST_SUITE_P(Table, ChooseCefPath, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// When the current value already holds the library, the executable's folder is never asked for;
// with no value and an unknown folder, the result is none after exactly one request.
TEST(ChooseCefPathSearch, NoSearchWhenTheValueIsGoodAndNothingWhenTheFolderIsUnknown) {
  const Tree tree;
  tree.library("app/bin");
  int folder_asked = 0;
  auto count = [&]() -> std::optional<fs::path> {
    ++folder_asked;
    return std::nullopt;
  };
  EXPECT_EQ(choose_cef_path(tree.exe_folder.string(), count), std::nullopt);
  EXPECT_EQ(folder_asked, 0);
  EXPECT_EQ(choose_cef_path(std::nullopt, count), std::nullopt);
  EXPECT_EQ(folder_asked, 1);
}

TEST(CefCandidateFolders, ListsTheFixedPlacesThenEachLibEntry) {
  const Tree tree;
  tree.root.make_folder("app/lib/only");
  const fs::path& d = tree.exe_folder;
  // The fixed places come first in this order, then one entry for each item of D/../lib.
  const std::vector<fs::path> expected = {
      d,
      d / "resources" / "cef",
      d / ".." / "resources" / "cef",
      d / ".." / "Resources" / "resources" / "cef",
      d / "Frameworks",
      d / ".." / "Frameworks",
      d / ".." / "lib" / "only" / "resources" / "cef",
  };
  EXPECT_EQ(cef_candidate_folders(d), expected);
}

class RemoteDebuggingPort : public ::testing::Test {
protected:
  static constexpr const char* name = "WENDRA_CEF_REMOTE_DEBUGGING_PORT";
  void SetUp() override {
    if (const char* value = std::getenv(name))
      saved_ = value;
  }
  void TearDown() override {
    if (saved_)
      setenv(name, saved_->c_str(), 1);
    else
      unsetenv(name);
  }
  std::optional<std::string> saved_;
};

// Sets the variable only when it is absent; any value present, even "0", an empty string, text
// that is not a number or a byte the test treats as invalid, is left untouched.
TEST_F(RemoteDebuggingPort, PresetOnlyWhenAbsent) {
  unsetenv(name);
  default_remote_debugging_port(19304);
  EXPECT_STREQ(std::getenv(name), "19304");
  default_remote_debugging_port(1);
  EXPECT_STREQ(std::getenv(name), "19304");

  for (const char* present : {"0", "", "abc", "\xff"}) {
    setenv(name, present, 1);
    default_remote_debugging_port(19304);
    EXPECT_STREQ(std::getenv(name), present);
  }
}

} // namespace
} // namespace orbel_sigmo
