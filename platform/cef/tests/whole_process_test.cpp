// A whole-process run: the helper application with CEF_SIM_EVENT_LOG and CEF_SIM_SCRIPT set,
// checked through the log it leaves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each test gets its own temporary folder, runs a helper executable through the shell and reads
// the helper's JSON-lines event log into `events`, where `find` and `dump` work on it.
class WholeProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so two tests, or two test processes
    // running at once, never share a folder.
    folder = fs::temp_directory_path() /
             ("cef_whole_process_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything left from an earlier run with the same id and name is removed first, so an old log
    // cannot mix into this one.
    fs::remove_all(folder);
    fs::create_directories(folder / "cache");
  }
  void TearDown() override { fs::remove_all(folder); }

  // Runs the helper with `script` and answers its exit code; the log lines go to `events`.
  int run(const std::string& script, int time_limit_ms) {
    // The helper reads the script from the file that CEF_SIM_SCRIPT names, so the script is
    // written there before the start.
    std::ofstream(folder / "script.json") << script;
    // The environment variables are set for this one command only; each path is single-quoted for
    // the shell, and the time limit is passed as the helper's second argument.
    std::string command = "CEF_SIM_CONTENT_BACKEND=simulated CEF_SIM_EVENT_LOG='" +
                          (folder / "events.jsonl").string() + "' CEF_SIM_SCRIPT='" +
                          (folder / "script.json").string() + "' '" + CEF_WHOLE_PROCESS_HELPER +
                          "' '" + (folder / "cache").string() + "' " +
                          std::to_string(time_limit_ms);
    int status = std::system(command.c_str());
    // Lines are appended to `events`, not replacing them, so a test that runs several times must
    // clear `events` between runs; a line that is not JSON makes `Json::parse` throw, which fails
    // the test.
    std::ifstream in(folder / "events.jsonl");
    for (std::string line; std::getline(in, line);) {
      events.push_back(Json::parse(line));
    }
    // A helper ended by a signal gives -1, which never equals the expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The index of the first event named `name` whose fields include `fields`; -1 for none.
  long find(const std::string& name, const Json& fields = Json::object()) const {
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Json& e = events[i];
      bool match = e["event"] == name;
      for (auto& [key, value] : fields.items()) {
        // An event matches only if it has every key of `fields` with an equal value; keys the
        // event has beyond those are ignored. For example, {"action": "user_close"} matches a
        // "user" event with window 0.
        match = match && e.contains(key) && e[key] == value;
      }
      if (match) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }

  // Used in failure messages, so a failed assertion shows the whole log, one event per line.
  std::string dump() const {
    std::string text;
    for (const Json& e : events) {
      text += e.dump() + "\n";
    }
    return text;
  }

  fs::path folder;
  std::vector<Json> events;
};

TEST_F(WholeProcessTest, ScriptedUserLoadsFetchesTypesAndClosesTheWindow) {
  ASSERT_EQ(run(R"([
    {"step": "wait_load", "url": "http://wendra.test/*.html", "timeout_ms": 5000},
    {"step": "fetch", "browser": 1, "url": "http://wendra.test/data.json"},
    {"step": "key", "browser": 1, "key_code": 65, "char": 97},
    {"step": "move_window", "browser": 1, "x": 40, "y": 60},
    {"step": "resize_window", "browser": 1, "width": 640, "height": 480},
    {"step": "pause", "ms": 20},
    {"step": "close_window", "window": 0}
  ])",
                15000),
            0);
  const std::string index = "http://wendra.test/index.html";
  // Each index is a position in the log, so comparing two indices compares the order in which the
  // events were logged.
  long created = find("window_created", {{"window", 0}});
  long browser = find("browser_created", {{"browser", 1}, {"popup", false}});
  long navigation = find("navigation", {{"browser", 1}, {"url", index}, {"main_frame", true}});
  long response = find("response", {{"url", index}, {"status", 200}, {"navigation", true}});
  long load = find("load_end", {{"browser", 1}, {"url", index}, {"status", 200}});
  long fetched = find("fetch_result", {{"browser", 1},
                                       {"status", 200},
                                       {"body", R"({"answer":42})"},
                                       {"mime_type", "application/json"}});
  long key = find("user", {{"action", "key_press"}, {"browser", 1}});
  long moved = find("user", {{"action", "user_move_browser_window"}, {"browser", 1}});
  long resized = find("user", {{"action", "user_resize_browser_window"}, {"browser", 1}});
  long close = find("user", {{"action", "user_close"}, {"window", 0}});
  long browser_closed = find("browser_closed", {{"browser", 1}});
  long window_closed = find("window_closed", {{"window", 0}});
  long done = find("script_done", {{"steps", 7}});
  // Every event must be found before the order checks, because a missing one is -1 and would pass
  // any `EXPECT_LT` where it stands on the left.
  for (long at : {created, browser, navigation, response, load, fetched, key, moved, resized, close,
                  browser_closed, window_closed, done}) {
    ASSERT_GE(at, 0) << dump();
  }
  EXPECT_LT(created, browser);
  EXPECT_LT(navigation, response);
  EXPECT_LT(response, load);
  EXPECT_LT(load, fetched) << "the fetch waits for the load";
  EXPECT_LT(fetched, key);
  EXPECT_LT(key, moved);
  EXPECT_LT(moved, resized);
  EXPECT_LT(resized, close);
  EXPECT_LT(close, browser_closed);
  EXPECT_LT(browser_closed, window_closed);
  // The response event carries the headers that `serve` in the helper set, as a list of name and
  // value pairs.
  EXPECT_EQ(events[static_cast<std::size_t>(response)]["headers"],
            Json::parse(R"([["X-Served-By", "wendra"]])"));
  EXPECT_EQ(find("script_failed"), -1) << dump();
  // The `seq` field starts at 1 and rises by one per line, so the event at index i carries i + 1;
  // a gap or a repeat fails here.
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["seq"], i + 1) << "one line per event, in order";
  }
}

// Each script fails at a different point, and the helper must still exit 0, because a failed
// script only ends the wait loop early.
TEST_F(WholeProcessTest, FailedStepsEndTheScript) {
  struct Case {
    const char* script;
    const char* reason; // part of the logged reason
  };
  // The first and fifth cases put a close_window step after the failing one; the check at 252
  // shows that this step never ran.
  const Case cases[] = {
      {R"([{"step": "wait_load", "url": "http://nowhere.test/*", "timeout_ms": 100},
           {"step": "close_window", "window": 0}])",
       "no load of http://nowhere.test/*"},
      {R"([{"step": "key", "browser": 7, "key_code": 65}])", "no open target for key"},
      {R"([{"step": "jump"}])", "unknown step \"jump\""},
      {R"([{"step": "resize_window", "browser": 1, "width": 0, "height": 480}])",
       "resize_window needs a positive"},
      {R"([{"step": "wait_event", "event": "relaunch", "timeout_ms": 100},
           {"step": "close_window", "window": 0}])",
       "no event relaunch within 100 ms"},
      {R"({"step": "pause"})", "a script is a JSON list of steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Clearing both the log file and `events` keeps each case checking only its own run.
    events.clear();
    fs::remove(folder / "events.jsonl");
    // The helper's loop stops as soon as "script_failed" appears in the log, so 1500 ms is only an
    // upper bound.
    EXPECT_EQ(run(c.script, 1500), 0) << "the engine still shuts down clean";
    long failed = find("script_failed");
    ASSERT_GE(failed, 0) << dump();
    EXPECT_NE(events[static_cast<std::size_t>(failed)]["reason"].get<std::string>().find(c.reason),
              std::string::npos)
        << dump();
    EXPECT_EQ(find("user", {{"action", "user_close"}}), -1) << "no step after a failed one";
    EXPECT_EQ(find("script_done"), -1);
  }
}

// Without test control nobody reads the ledger: each finding goes to standard error as it
// happens, one line with the "cef_sim: " prefix.
TEST_F(WholeProcessTest, FindingsOfAnApplicationWithoutTestControlGoToStandardError) {
  // The unattended helper gets no CEF_SIM_EVENT_LOG; its standard error is redirected into a file
  // in the test folder.
  std::string command = std::string("CEF_SIM_CONTENT_BACKEND=simulated '") + CEF_UNATTENDED_HELPER +
                        "' 2> '" + (folder / "stderr.txt").string() + "'";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(folder / "stderr.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  // Exactly one line is expected: one finding, printed while the helper still exits 0.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].starts_with("cef_sim: StringDoubleFree in cef_string_list_free [cef_string_list_t]"))
      << lines[0];
}

} // namespace
