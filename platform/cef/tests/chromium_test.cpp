// The Chromium content backend through the engine's C API: a real Chromium (headless) shows a
// page the runtime's scheme handler factory serves, runs scripts, reports load, title and
// renderer-termination events, answers DevTools methods in a session of its own, and closes.
#include "chromium_fixture.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cef_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* kIndex = "<!doctype html><html><head><title>chromium page</title></head>"
                     "<body><a id=away href='/away.html'>away</a>"
                     "<script>document.body.dataset.ran = 'yes'</script></body></html>";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The processes Chromium started (its zygotes and renderers), by walking parent links.
std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::string stat = read_file(entry.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> out;
  for (const auto& [pid, ppid] : parent) {
    for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
      if (up == root) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

// The real Chromium, headless, showing pages the runtime's scheme handler factory serves.
class ChromiumTest : public ChromiumBackendTest {
protected:
  void SetUp() override {
    if (::access("/usr/bin/chromium", X_OK) != 0) {
      GTEST_SKIP() << "Chromium is not installed";
    }
    ChromiumBackendTest::SetUp();
    factory.pages["/index.html"] = {"text/html", kIndex, Road::OpenNow, ""};
    factory.pages["/away.html"] = {"text/html", "<title>away</title>", Road::OpenNow, ""};
    register_site(factory);
  }

  cef_browser_t* open_index() {
    cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
    EXPECT_TRUE(saw("on_load_end main 200")) << describe();
    return browser;
  }

  TestFactory factory;
};

TEST_F(ChromiumTest, ServesTheAppPageThroughTheFactoryAndReportsLoadAndTitle) {
  cef_browser_t* browser = open_index();
  EXPECT_TRUE(saw("on_title_change chromium page")) << describe();
  EXPECT_GE(events().count("on_address_change http://wendra.localhost/index.html"), 1u);
  EXPECT_GE(events().count("on_render_view_ready"), 1u);
  EXPECT_EQ(events().count("on_load_error"), 0u) << describe();

  // A script the runtime runs reaches the page: its title change comes back.
  run_script(browser, "document.title = 'set by ' + document.body.dataset.ran");
  EXPECT_TRUE(saw("on_title_change set by yes")) << describe();
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
}

TEST_F(ChromiumTest, PageNavigationsPassTheRuntimesFilter) {
  cef_browser_t* browser = open_index();
  events().take();
  client.request.browse_answer = 1; // refused
  run_script(browser, "document.getElementById('away').click()");
  EXPECT_TRUE(saw("on_before_browse /away.html 1 0")) << describe();
  cef_sim::pump_until([] { return false; }, 500ms);
  EXPECT_EQ(events().count("on_title_change away"), 0u) << describe();

  client.request.browse_answer = 0; // allowed
  run_script(browser, "document.getElementById('away').click()");
  EXPECT_TRUE(saw("on_title_change away")) << describe();
  EXPECT_GE(events().count("on_address_change http://wendra.localhost/away.html"), 1u);
  close_browser(browser);
}

TEST_F(ChromiumTest, AKilledRendererIsReportedAndAReloadBringsThePageBack) {
  cef_browser_t* browser = open_index();
  pid_t chromium = chromium_under(cache);
  ASSERT_NE(chromium, 0);
  int killed = 0;
  for (pid_t pid : descendants(chromium)) {
    if (read_file("/proc/" + std::to_string(pid) + "/cmdline").find("--type=renderer") !=
        std::string::npos) {
      killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
    }
  }
  ASSERT_GE(killed, 1);
  EXPECT_TRUE(saw_start("on_render_process_terminated " + std::to_string(TS_PROCESS_WAS_KILLED)))
      << describe();

  events().take();
  cef_frame_t* frame = browser->get_main_frame(browser);
  EngineString url("http://wendra.localhost/index.html");
  frame->load_url(frame, url.get());
  release(frame);
  EXPECT_TRUE(saw("on_load_end main 200")) << describe();
  EXPECT_GE(events().count("on_render_view_ready"), 1u) << "a new renderer after the death";
  close_browser(browser);
}

TEST_F(ChromiumTest, DevToolsMethodsGoToASessionOfTheirOwn) {
  cef_browser_t* browser = open_index();
  cef_browser_host_t* host = browser->get_host(browser);
  ToolsObserver observer;
  cef_registration_t* registration = host->add_dev_tools_message_observer(host, observer.give());
  ASSERT_NE(registration, nullptr);
  EngineString info("Target.getTargetInfo"), enable("Inspector.enable");
  EXPECT_EQ(host->execute_dev_tools_method(host, 7, info.get(), nullptr), 7);
  EXPECT_EQ(host->execute_dev_tools_method(host, 8, enable.get(), nullptr), 8);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.result_of(8).empty(); }, kChromiumLimit));
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.result_of(7).empty(); }, kChromiumLimit));
  EXPECT_NE(observer.result_of(7).find("http://wendra.localhost/index.html"), std::string::npos)
      << observer.result_of(7);
  EXPECT_TRUE(observer.result_of(8).starts_with("8 1 ")) << observer.result_of(8);
  release(registration);
  release(host);
  close_browser(browser);
  cef_sim::pump(5);
  EXPECT_EQ(observer.refs, 0);
}

TEST_F(ChromiumTest, EachBrowserGetsAWindowOfItsOwn) {
  cef_browser_t* first = open_index();
  events().take();
  cef_browser_t* second = open_index();
  EXPECT_GE(events().count("on_title_change chromium page"), 1u) << describe();
  close_browser(first);
  // The second still runs scripts after the first window closed.
  events().take();
  run_script(second, "document.title = 'still here'");
  EXPECT_TRUE(saw("on_title_change still here")) << describe();
  close_browser(second);
}

// A script that posts each body to /post/<index> of the page's own host, all at once, and titles
// the page with every answer once all have come. The last body is 1 MiB of xorshift bytes.
constexpr const char* kPostBodies = R"((async () => {
  const random = new Uint8Array(1 << 20);
  let x = 2463534242;
  for (let i = 0; i < random.length; ++i) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
    random[i] = x & 255;
  }
  const bodies = [[0xED, 0xA0, 0x80], [0xFF, 0xFE, 0x00, 0x41], [0x00], random];
  const answers = await Promise.all(bodies.map(async (body, i) => {
    const answer = await fetch('/post/' + i, {method: 'POST', body: new Uint8Array(body)});
    return answer.status + ':' + await answer.text();
  }));
  document.title = 'answered ' + answers.join(' ');
})().catch(error => { document.title = 'failed ' + error; }))";

std::string xorshift_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<char>(x & 255);
  }
  return bytes;
}

// What a page posts reaches the handler byte for byte, whatever the bytes: Chromium writes bytes
// that are not UTF-8 into its message as lone surrogates, and each request is answered.
TEST_F(ChromiumTest, PostedBodiesReachTheHandlerByteForByte) {
  const std::string bodies[] = {"\xED\xA0\x80", std::string("\xFF\xFE\x00\x41", 4),
                                std::string(1, '\0'), xorshift_bytes(1 << 20)};
  for (int i = 0; i < 4; ++i) {
    factory.pages["/post/" + std::to_string(i)] = {"text/plain", "ok", Road::OpenNow, ""};
  }
  cef_browser_t* browser = open_index();
  run_script(browser, kPostBodies);
  EXPECT_TRUE(saw("on_title_change answered 200:ok 200:ok 200:ok 200:ok")) << describe();
  for (int i = 0; i < 4; ++i) {
    std::optional<std::string> body = factory.body_of("/post/" + std::to_string(i));
    EXPECT_TRUE(body == bodies[i]) << i << ": " << (body ? body->size() : 0) << " bytes";
  }
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
}

// A form the page submits is a navigation the runtime's filter lets through; the handler then
// gets the page's own request, its method and body, not one the engine makes up for the URL.
TEST_F(ChromiumTest, AFormThePageSubmitsReachesTheHandlerWithItsBody) {
  factory.pages["/submitted"] = {"text/html", "<title>submitted</title>", Road::OpenNow, ""};
  cef_browser_t* browser = open_index();
  run_script(browser, R"((() => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = '/submitted';
    form.enctype = 'text/plain';
    const field = document.createElement('input');
    field.name = 'a';
    field.value = 'b c';
    form.append(field);
    document.body.append(form);
    form.submit();
  })())");
  EXPECT_TRUE(saw("on_title_change submitted")) << describe();
  EXPECT_EQ(factory.body_of("/submitted"), "a=b c\r\n");
  close_browser(browser);
}

// A body Chromium does not give whole (a stream's, or a file's part of a form) cannot reach a
// handler as the page sent it: the served request fails unopened, and the page hears so at once.
TEST_F(ChromiumTest, ABodyChromiumDoesNotGiveWholeFailsTheServedRequest) {
  factory.pages["/post/stream"] = {"text/plain", "ok", Road::OpenNow, ""};
  cef_browser_t* browser = open_index();
  events().take();
  run_script(browser, R"((async () => {
    const body = new ReadableStream({start(c) { c.enqueue(new Uint8Array([1, 2])); c.close(); }});
    await fetch('/post/stream', {method: 'POST', body, duplex: 'half'});
    document.title = 'served';
  })().catch(() => { document.title = 'refused'; }))");
  EXPECT_TRUE(saw("on_title_change refused")) << describe();
  EXPECT_EQ(factory.body_of("/post/stream"), "<empty>");
  EXPECT_EQ(events().count("io open"), 0u) << describe();
  close_browser(browser);
}

// Text Chromium gives with a lone surrogate arrives with U+FFFD in its place: a binding's payload
// (the title the page sets), a method's reply (the same title) and a string the page evaluated
// (a console message in the runtime's own DevTools session).
TEST_F(ChromiumTest, TextWithALoneSurrogateArrivesWithTheReplacementCharacter) {
  cef_browser_t* browser = open_index();
  cef_browser_host_t* host = browser->get_host(browser);
  ToolsObserver observer;
  cef_registration_t* registration = host->add_dev_tools_message_observer(host, observer.give());
  EngineString enable("Runtime.enable"), info("Target.getTargetInfo");
  EXPECT_EQ(host->execute_dev_tools_method(host, 7, enable.get(), nullptr), 7);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.result_of(7).empty(); }, kChromiumLimit));

  run_script(browser, "document.title = 'x\\ud800y'; console.log('e\\udc00f')");
  EXPECT_TRUE(saw("on_title_change x\uFFFDy")) << describe();
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.event_with("e\uFFFDf").empty(); },
                                  kChromiumLimit));
  EXPECT_TRUE(observer.event_with("e\uFFFDf").starts_with("Runtime.consoleAPICalled "));
  EXPECT_EQ(host->execute_dev_tools_method(host, 8, info.get(), nullptr), 8);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !observer.result_of(8).empty(); }, kChromiumLimit));
  EXPECT_NE(observer.result_of(8).find("\"title\":\"x\uFFFDy\""), std::string::npos)
      << observer.result_of(8);
  release(registration);
  release(host);
  close_browser(browser);
  cef_sim::pump(5);
  EXPECT_EQ(observer.refs, 0);
}

// The user's opt-in to remote debugging: Chromium's own port, beside the backend's pipe.
class ChromiumDebuggingTest : public ChromiumTest {
protected:
  std::vector<std::string> process_arguments() override {
    return {"/opt/app/orbel-sigmo", "--remote-debugging-port=0",
            "--remote-debugging-address=127.0.0.1"};
  }
};

// GET `path` from 127.0.0.1:`port` with curl; the body, or "" when nothing answered.
std::string http_get(int port, const std::string& path) {
  std::string command =
      "curl -s -m 5 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string answer;
  char buffer[4096];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    answer += buffer;
  }
  if (pipe != nullptr) {
    ::pclose(pipe);
  }
  return answer;
}

TEST_F(ChromiumDebuggingTest, ThePortAnswersBesideThePipe) {
  cef_browser_t* browser = open_index();
  std::string active;
  for (const auto& entry : fs::recursive_directory_iterator(cache)) {
    if (entry.path().filename() == "DevToolsActivePort") {
      active = read_file(entry.path());
    }
  }
  ASSERT_FALSE(active.empty()) << "Chromium wrote no DevToolsActivePort";
  std::string version = http_get(std::stoi(active), "/json/version");
  EXPECT_NE(version.find("\"Protocol-Version\""), std::string::npos) << version;
  std::string targets = http_get(std::stoi(active), "/json/list");
  EXPECT_NE(targets.find("http://wendra.localhost/index.html"), std::string::npos) << targets;

  events().take();
  run_script(browser, "document.title = 'pipe still works'");
  EXPECT_TRUE(saw("on_title_change pipe still works")) << describe();
  close_browser(browser);
}

// An application started without Chromium says so in one line and ends with a failure.
TEST(ChromiumMissing, TheApplicationSaysSoInOneLineAndEnds) {
  std::string command =
      std::string("CEF_SIM_CONTENT_BACKEND= CEF_SIM_CHROMIUM=/nonexistent/chromium '") +
      CEF_CHROMIUM_MISSING_HELPER + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    output += buffer;
  }
  int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, "cef: Chromium is not installed (/nonexistent/chromium not found); install "
                    "Debian's chromium package\n");
}

} // namespace
} // namespace cef_test
