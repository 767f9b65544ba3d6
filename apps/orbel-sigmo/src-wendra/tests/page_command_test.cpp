/*
 * Tests that page_command_handler takes only the exact name "gui_session" and resolves it with the
 * token from the gui-session file as a JSON string. SetUp points SIGMO_GUI_HOME at a fresh
 * TempFolder, and SessionEnvironment restores the variable afterwards. run builds a call whose
 * reply callbacks write into a shared ReplyLog, so the outcome can still be read after the call is
 * gone.
 */
#include "page_command.h"

#include "session_env.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace orbel_sigmo {
namespace {

using testing::SessionEnvironment;
using testing::TempFolder;

// What happened to a call's reply.
struct ReplyLog {
  // Set by the resolve callback; stays empty while the reply is never answered.
  std::optional<wendra::InvokeAnswer> answer;
  bool dropped = false;
};

// Both callbacks hold the shared_ptr, so the log outlives the call and its reply; the argument
// object plays no part in the result.
wendra::InvokeCall make_call(std::string name, const std::shared_ptr<ReplyLog>& log) {
  return wendra::InvokeCall{
      std::move(name), nlohmann::json::object({{"ignored", true}}),
      wendra::InvokeReply([log](wendra::InvokeAnswer answer) { log->answer = std::move(answer); },
                          [log] { log->dropped = true; })};
}

class PageCommand : public ::testing::Test {
protected:
  // environment_ is built before SetUp runs, so it has already saved the earlier value that this
  // line overwrites.
  void SetUp() override { setenv("SIGMO_GUI_HOME", folder_.path().c_str(), 1); }

  // Runs one call; answers the resolved JSON, or none when the handler left it.
  std::optional<nlohmann::json> run(const std::string& name) {
    auto log = std::make_shared<ReplyLog>();
    {
      // The inner scope destroys the call, and the reply inside it, before the log is read.
      auto call = make_call(name, log);
      const bool handled = page_command_handler(call);
      // A handled call must have settled its reply, and an unhandled one must leave it pending.
      EXPECT_EQ(handled, !call.reply.is_pending()) << name;
      if (!handled)
        return std::nullopt;
    }
    const auto* resolved = std::get_if<wendra::InvokeResolved>(&*log->answer);
    if (resolved == nullptr) {
      ADD_FAILURE() << "gui_session was rejected";
      return std::nullopt;
    }
    return resolved->value;
  }

  SessionEnvironment environment_;
  TempFolder folder_;
};

TEST_F(PageCommand, GuiSessionAnswersTheCurrentTokenAsAJsonString) {
  // The trailing newline of the file is trimmed away.
  EXPECT_EQ(run("gui_session"), nlohmann::json("")); // no session file yet

  folder_.write("gui-session", "first\n");
  EXPECT_EQ(run("gui_session"), nlohmann::json("first"));

  // Quotes, a backslash and non-ASCII bytes must come back as the same string after the JSON round
  // trip.
  const std::string token = "it's \"quoted\" \\ \xED\x95\x9C";
  folder_.write("gui-session", token + "\n");
  const auto answer = run("gui_session");
  ASSERT_TRUE(answer && answer->is_string());
  EXPECT_EQ(answer->get<std::string>(), token);
}

TEST_F(PageCommand, OtherNamesAreLeftForTheFramework) {
  // A token exists, so each nullopt below comes from the name match and not from a missing file.
  folder_.write("gui-session", "secret");
  for (const char* name :
       {"GUI_SESSION", "Gui_session", "gui_session2", "gui_sessio", " gui_session", ""})
    EXPECT_EQ(run(name), std::nullopt) << name;
  // The explicit length 12 keeps a trailing NUL byte, the only difference from "gui_session".
  EXPECT_EQ(run(std::string("gui_session\0", 12)), std::nullopt);
}

} // namespace
} // namespace orbel_sigmo
