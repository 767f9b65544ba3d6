/*
 * Tests reading the session token and building the page's bootstrap script. The ReadGuiSession
 * cases write gui-session files into a TempFolder and steer the lookup through SIGMO_GUI_HOME and
 * the simulated profile folder; SessionEnvironment restores both afterwards. Per the tests below,
 * a set SIGMO_GUI_HOME decides the folder (an empty value means the working directory), and
 * otherwise .orbel-sigmo under the profile is used. The bootstrap tests compare exact script text
 * and also run the script in node to check that the page sees the token unchanged.
 */
#include "session.h"

#include "session_env.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace orbel_sigmo {
namespace {

namespace fs = std::filesystem;
using testing::SessionEnvironment;
using testing::TempFolder;

class ReadGuiSession : public ::testing::Test {
protected:
  void use_home(const fs::path& home) { setenv("SIGMO_GUI_HOME", home.c_str(), 1); }

  SessionEnvironment environment_;
  TempFolder folder_;
};

TEST_F(ReadGuiSession, TrimsUnicodeWhiteSpaceAndRejectsInvalidUtf8) {
  struct Case {
    std::string content;
    std::string token;
  };
  // Surrounding white space is trimmed, but an inner line break stays; 64 KiB is still accepted,
  // while one more byte or any invalid UTF-8 gives the empty token.
  const Case cases[] = {
      {"tok-123\n", "tok-123"},
      {"\r\n\t\v\f tok \x85", ""}, // 0x85 alone is no UTF-8: the whole file is refused
      {"\t tok \xC2\x85\xC2\xA0\xE2\x80\x83\xE2\x80\xA8\xE2\x80\xAF\xE3\x80\x80\n", "tok"},
      {"\xE1\x9A\x80inner space\xE2\x81\x9F", "inner space"},
      {"\xEF\xBB\xBFtok\n", "\xEF\xBB\xBFtok"},                       // U+FEFF is not white space
      {"\xE2\x80\x8Btok\xE2\x80\x8B", "\xE2\x80\x8Btok\xE2\x80\x8B"}, // nor is U+200B
      {"  \n\t", ""},
      {"", ""},
      {"tok\xFF", ""},
      {"line\nbreak\n", "line\nbreak"},
      {std::string(64 * 1024, 'k'), std::string(64 * 1024, 'k')},
      {std::string(64 * 1024 + 1, 'k'), ""}, // more than a token file holds is not one
  };
  // The home is set once, and each case overwrites the same file.
  use_home(folder_.path());
  for (const auto& c : cases) {
    folder_.write("gui-session", c.content);
    EXPECT_EQ(read_gui_session(), c.token) << "content: " << ::testing::PrintToString(c.content);
  }
}

TEST_F(ReadGuiSession, GuiHomeDecidesEvenWhenTheProfileHoldsAToken) {
  folder_.write("profile/.orbel-sigmo/gui-session", "from-profile\n");
  win32_sim::set_known_folder(FOLDERID_Profile, folder_.path() / "profile");

  // With the variable unset, the token comes from the profile folder.
  unsetenv("SIGMO_GUI_HOME");
  EXPECT_EQ(read_gui_session(), "from-profile");

  // Once the variable is set, only its folder counts, even when it holds no file and the profile
  // does.
  use_home(folder_.make_folder("home"));
  EXPECT_EQ(read_gui_session(), ""); // no gui-session there

  folder_.write("home/gui-session", "from-home");
  EXPECT_EQ(read_gui_session(), "from-home");

  folder_.make_folder("dir/gui-session");
  use_home(folder_.path() / "dir");
  EXPECT_EQ(read_gui_session(), ""); // a folder is not readable as a file

  // A link as the file itself is not followed; a link on the way to it is.
  const fs::path target = folder_.write("elsewhere/token", "linked\n");
  const fs::path link_home = folder_.make_folder("link");
  fs::create_symlink(target, link_home / "gui-session");
  use_home(link_home);
  EXPECT_EQ(read_gui_session(), "");
  // Here the link is a folder on the path to the file, not the file itself.
  fs::create_directory_symlink(folder_.path() / "home", folder_.path() / "home-link");
  use_home(folder_.path() / "home-link");
  EXPECT_EQ(read_gui_session(), "from-home");

  // A FIFO with no writer must not hold up the start-up.
  const fs::path fifo_home = folder_.make_folder("fifo");
  ASSERT_EQ(mkfifo((fifo_home / "gui-session").c_str(), 0600), 0);
  use_home(fifo_home);
  EXPECT_EQ(read_gui_session(), "");
  // The simulated layer must report no task memory left outstanding after the read.
  EXPECT_EQ(win32_sim::outstanding_task_mem(), 0u);
}

TEST_F(ReadGuiSession, EmptyGuiHomeMeansTheWorkingDirectory) {
  folder_.write("gui-session", "relative\n");
  const fs::path before = fs::current_path();
  fs::current_path(folder_.path());
  setenv("SIGMO_GUI_HOME", "", 1);
  const std::string token = read_gui_session();
  // The working directory is restored before the check, so a failure does not leave the process
  // inside a folder that is about to be removed.
  fs::current_path(before);
  EXPECT_EQ(token, "relative");
}

TEST_F(ReadGuiSession, NoProfileFolderGivesTheEmptyToken) {
  unsetenv("SIGMO_GUI_HOME");
  // No profile folder at all: the path lookup answers nullopt and the read answers an empty token.
  win32_sim::set_known_folder(FOLDERID_Profile, std::nullopt);
  EXPECT_EQ(read_gui_session(), "");
  EXPECT_EQ(gui_session_file(), std::nullopt);
  EXPECT_EQ(win32_sim::outstanding_task_mem(), 0u);
}

TEST(BuildBootstrapScript, EscapesBackslashesThenQuotes) {
  struct Case {
    const char* token;
    const char* escaped;
  };
  // Backslashes are doubled first and quotes escaped after, so "\'" becomes two backslashes and
  // then backslash-quote; double quotes and non-ASCII bytes pass through.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"it's", "it\\'s"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"}, // three backslashes, then the quote
      {"\"q\" \xED\x95\x9C", "\"q\" \xED\x95\x9C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_bootstrap_script(c.token),
              std::string("window.__ORBEL_SIGMO__ = { apiBase: 'http://127.0.0.1:9860', "
                          "session: '") +
                  c.escaped + "' };");
  }
}

// Evaluates the script in a fresh node context with a `window` object and answers the page's
// view of `session`, as node prints it in UTF-8; "<unset>" when the script set nothing.
std::string session_seen_by_node(const TempFolder& folder, const std::string& script) {
  const fs::path script_file = folder.write("bootstrap.js", script);
  // The runner swallows exceptions, so a script that fails to parse shows as "<unset>". It prints
  // session only when apiBase still matches, so a script that replaced the object is not mistaken
  // for one that set it.
  const fs::path runner = folder.write("runner.js", R"(
    const fs = require('fs'), vm = require('vm');
    const context = { window: {} };
    try { vm.runInNewContext(fs.readFileSync(process.argv[2], 'utf8'), context); } catch (e) {}
    const value = context.window.__ORBEL_SIGMO__;
    process.stdout.write(value && value.apiBase === 'http://127.0.0.1:9860'
                             ? value.session : '<unset>');
  )");
  // Both paths are single-quoted for the shell that popen uses.
  const std::string command =
      std::string(SIGMO_NODE) + " '" + runner.string() + "' '" + script_file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return "<node did not start>";
  std::string output;
  std::array<char, 4096> buffer{};
  while (std::size_t count = fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), count);
  // A nonzero exit from node is reported apart from any output it printed.
  if (pclose(pipe) != 0)
    return "<node failed>";
  return output;
}

TEST(BuildBootstrapScript, NodeSeesTheTokenUnchanged) {
  const TempFolder folder;
  // The injection-shaped token passes only if its quotes stay inside the string literal.
  const char* tokens[] = {
      "",
      "simple-token_123",
      "it's",
      "back\\slash",
      "\\'",
      "trailing\\",
      "'; window.__ORBEL_SIGMO__ = null; '",
      "\"double\" `tick` ${x}",
      "\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80 \xC3\xBC",
  };
  for (const char* token : tokens)
    EXPECT_EQ(session_seen_by_node(folder, build_bootstrap_script(token)), token);
}

TEST(BuildBootstrapScript, ATokenWithALineBreakSetsNothing) {
  const TempFolder folder;
  // A raw line break inside a single-quoted JavaScript string is a syntax error, so the script
  // throws and nothing is set.
  EXPECT_EQ(session_seen_by_node(folder, build_bootstrap_script("line\nbreak")), "<unset>");
}

} // namespace
} // namespace orbel_sigmo
