// How navigations end: superseded or refused ones, redirects the runtime refuses, a page with
// iframes and the frames that leave with a document, same-document URL changes, a download
// across a navigation, and the load events of a closing browser.
#include "content_fixture.h"

#include <filesystem>
#include <fstream>

namespace cef_test {
namespace {

namespace fs = std::filesystem;

// Keeps each event that starts with any of the prefixes, in the log's order. rfind(p, 0) == 0
// matches only at position 0. The break adds an event once even when two prefixes match it. An
// empty prefix list keeps nothing.
std::vector<std::string> with_prefix(const std::vector<std::string>& all,
                                     const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const auto& e : all) {
    for (const auto& p : prefixes) {
      if (e.rfind(p, 0) == 0) {
        out.push_back(e);
        break;
      }
    }
  }
  return out;
}

bool contains(const std::vector<std::string>& all, const std::string& event) {
  return std::find(all.begin(), all.end(), event) != all.end();
}

// The load handler's view of a load and the I/O slots' cancel and completion calls.
const std::vector<std::string> kLoadEvents = {
    "on_loading_state_change", "on_load_start", "on_load_end",
    "on_load_error",           "io cancel",     "io on_resource_load_complete"};

// Keeps only the load events and strips a trailing " OFF-UI" marker, which is 7 characters, so
// expectations compare the same text from either thread. For example, "on_load_end main 200
// OFF-UI" becomes "on_load_end main 200".
std::vector<std::string> load_events(const std::vector<std::string>& all) {
  std::vector<std::string> out;
  for (std::string e : with_prefix(all, kLoadEvents)) {
    if (e.ends_with(" OFF-UI")) {
      e.resize(e.size() - 7);
    }
    out.push_back(e);
  }
  return out;
}

// The same, of one thread: the UI thread's ("on_") or the I/O thread's ("io "), whose order
// against each other is not fixed.
std::vector<std::string> load_events(const std::vector<std::string>& all, const std::string& side) {
  // Filters after the marker is stripped. A side of "io " keeps only the cancel and completion
  // calls.
  return with_prefix(load_events(all), {side});
}

class NavigationTest : public ContentTest {
protected:
  void load(cef_browser_t* browser, const std::string& path) {
    // The frame reference from get_main_frame is the caller's to release, which happens right
    // after load_url.
    cef_frame_t* frame = browser->get_main_frame(browser);
    EngineString url("http://wendra.localhost" + path);
    frame->load_url(frame, url.get());
    release(frame);
  }
  void wait_for_waiting(TestFactory& factory, std::size_t handlers) {
    // Pumps until the factory has made exactly `handlers` handlers and the newest one has parked a
    // callback in waiting, so the request is held for the test. made is read under the factory's
    // mutex.
    ASSERT_TRUE(cef_sim::pump_until([&] {
      std::lock_guard lock(factory.mutex);
      return factory.made.size() == handlers && factory.made.back()->waiting != nullptr;
    }));
  }
};

TEST_F(NavigationTest, ASupersededNavigationEndsAbortedOnlyWhenTheNewOneIsAllowed) {
  TestFactory factory;
  factory.pages["/hold"] = {"text/plain", "", Road::Hold, ""};
  factory.pages["/now"] = {"text/plain", "now", Road::OpenNow, ""};
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/hold");
  wait_for_waiting(factory, 1);
  // Drops the first load's events so the refused navigation is judged alone.
  events().take();

  // Refused: the navigation in flight goes on, untouched.
  client.request.browse_answer = 1;
  load(browser, "/now");
  cef_sim::pump(4);
  EXPECT_EQ(load_events(events().take()), std::vector<std::string>{});
  // The held request's callback is still parked, which shows that the navigation in flight was not
  // cancelled.
  EXPECT_NE(factory.last()->waiting.load(), nullptr);

  // Allowed: the old one is cancelled and ends in ERR_ABORTED, then the new one loads.
  client.request.browse_answer = 0;
  load(browser, "/now");
  // Waits for the loading-state call that closes the new load before taking the log.
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_loading_state_change 000"); }));
  std::vector<std::string> all = events().take();
  // UI and I/O calls are checked separately because their order against each other is not fixed.
  // On the UI side the old load's error for /hold with -3 comes before the new load starts.
  EXPECT_EQ(load_events(all, "on_"),
            (std::vector<std::string>{"on_load_error -3 /hold", "on_loading_state_change 100",
                                      "on_load_start main 1", "on_load_end main 200",
                                      "on_loading_state_change 000"}));
  // The cancel comes first, then the old request's completion, then the new one's.
  EXPECT_EQ(load_events(all, "io "),
            (std::vector<std::string>{"io cancel", "io on_resource_load_complete 3 0",
                                      "io on_resource_load_complete 1 3"}));
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown(); // before the factory goes
}

TEST_F(NavigationTest, ARefusedRedirectStopsLoadingAndCompletesItsRequest) {
  TestFactory factory;
  factory.pages["/old"] = {"text/plain", "", Road::Redirect, "/new"};
  factory.pages["/new"] = {"text/plain", "new", Road::OpenNow, ""};
  register_site(factory);
  ContentClient client;
  // With refuse_redirects set, on_before_browse for the redirect target is logged and refused. The
  // load therefore ends with no on_load_start or on_load_end, only the loading-state calls.
  client.request.refuse_redirects = true;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/old");
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_loading_state_change 000"); }));
  // Extra pumps let any late load event land in the log before it is taken.
  cef_sim::pump(3);
  std::vector<std::string> all = events().take();
  EXPECT_TRUE(contains(all, "on_before_browse /new 0 1"));
  EXPECT_EQ(load_events(all), (std::vector<std::string>{"on_loading_state_change 100",
                                                        "io on_resource_load_complete 3 0",
                                                        "on_loading_state_change 000"}));
  // Only one request exists, so the refused redirect never started a second. That request is
  // complete with error -3.
  auto requests = cef_sim::requests(browser);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].complete);
  EXPECT_EQ(requests[0].error, -3);
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown();
}

TEST_F(NavigationTest, AnIframePageLoadsItsFrameAndAMainNavigationEndsTheOldFrames) {
  TestFactory factory;
  factory.pages["/"] = {"text/html", "<html><body><iframe src=\"/frame.html\"></iframe></body>",
                        Road::OpenNow, ""};
  factory.pages["/frame.html"] = {"text/html",
                                  "<html><head><script src=\"/slow.js\"></script></head></html>",
                                  Road::OpenNow, ""};
  factory.pages["/slow.js"] = {"text/javascript", "", Road::Hold, ""};
  factory.pages["/next"] = {"text/plain", "next", Road::OpenNow, ""};
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/");
  wait_for_waiting(factory, 3); // the page, its frame's document and the frame's script
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_loading_state_change 000"); }));
  std::vector<std::string> all = events().take();
  EXPECT_TRUE(contains(all, "on_load_end main 200"));
  EXPECT_TRUE(contains(all, "on_load_start child 1"));
  EXPECT_FALSE(contains(all, "on_load_end child 200")); // its script still loads
  // Two documents are expected: the first lists the iframe's URL among its frames, and the second
  // is not the main frame's.
  auto docs = cef_sim::documents(browser);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].frames, std::vector<std::string>{"http://wendra.localhost/frame.html"});
  EXPECT_FALSE(docs[1].main_frame);

  // The main frame moves on: the old frame's request is cancelled first and nothing of the
  // old frame is heard again, even when its handler answers late.
  cef_callback_t* late = factory.last()->waiting.exchange(nullptr);
  load(browser, "/next");
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_load_end main 200"); }));
  // Answering now is the late reply. The checks below show that it yields no child event.
  late->cont(late);
  release(late);
  cef_sim::pump(4);
  all = events().take();
  std::vector<std::string> io = load_events(all, "io ");
  // The size is asserted before io[0] and io[1] are read.
  ASSERT_GE(io.size(), 2u);
  EXPECT_EQ(io[0], "io cancel");
  EXPECT_EQ(io[1], "io on_resource_load_complete 3 0");
  for (const auto& e : load_events(all, "on_")) {
    EXPECT_EQ(e.find("child"), std::string::npos) << e;
  }
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown();
}

TEST_F(NavigationTest, AChildFramesNavigationDetachesTheFramesItsOldDocumentMade) {
  TestFactory factory;
  factory.pages["/"] = {"text/html", "<html><body><iframe src=\"/outer.html\"></iframe></body>",
                        Road::OpenNow, ""};
  factory.pages["/outer.html"] = {
      "text/html", "<html><body><iframe src=\"/inner.html\"></iframe></body>", Road::OpenNow, ""};
  factory.pages["/inner.html"] = {"text/html",
                                  "<html><head><script src=\"/slow.js\"></script></head></html>",
                                  Road::OpenNow, ""};
  factory.pages["/slow.js"] = {"text/javascript", "", Road::Hold, ""};
  factory.pages["/other"] = {"text/plain", "other", Road::OpenNow, ""};
  register_site(factory);
  ContentClient client;
  // Keeping child frames makes the handler hold a reference to each one for the test. They are
  // released after the checks.
  client.load.keep_child_frames = true;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/");
  wait_for_waiting(factory, 4); // the page, the two frames' documents and the inner script
  ASSERT_EQ(client.load.child_frames.size(), 2u);
  // child_frames[0] is the outer frame, the first child frame created.
  cef_frame_t* outer = client.load.child_frames[0];
  events().take();

  // The outer frame moves on: the inner frame its old document made goes, its request cancelled
  // first, and nothing of it is heard again, even when its handler answers late.
  cef_callback_t* late = factory.last()->waiting.exchange(nullptr);
  EngineString other("http://wendra.localhost/other");
  outer->load_url(outer, other.get());
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_load_end child 200"); }));
  late->cont(late);
  release(late);
  cef_sim::pump(4);
  std::vector<std::string> all = events().take();
  std::vector<std::string> io = load_events(all, "io ");
  ASSERT_GE(io.size(), 2u);
  EXPECT_EQ(io[0], "io cancel");
  EXPECT_EQ(io[1], "io on_resource_load_complete 3 0");
  // Only the outer frame's own new load is heard on the UI side; nothing comes from the inner
  // frame it dropped.
  EXPECT_EQ(load_events(all, "on_"),
            (std::vector<std::string>{"on_load_start child 1", "on_load_end child 200"}));
  // Every kept frame reference must be dropped before all_released can hold.
  for (cef_frame_t* frame : client.load.child_frames) {
    release(frame);
  }
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown();
}

TEST_F(NavigationTest, SameDocumentChangesTheBackendReportsMoveTheAddressAndHistory) {
  TestFactory factory;
  factory.pages["/"] = {"text/html", "<html><title>t</title></html>", Road::OpenNow, ""};
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/");
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_loading_state_change 000"); }));
  struct Case {
    const char* url;
    bool replace;
    std::vector<std::string> heard; // address and loading-state calls
    int can_go_back;
  };
  // A fragment change and a pushed URL each log an address change and a loading-state call. A
  // replacement logs only the address change. Back navigation is possible after every case.
  const Case cases[] = {
      {"http://wendra.localhost/#part",
       false,
       {"on_address_change http://wendra.localhost/#part", "on_loading_state_change 010"},
       1},
      {"http://wendra.localhost/pushed",
       false,
       {"on_address_change http://wendra.localhost/pushed", "on_loading_state_change 010"},
       1},
      {"http://wendra.localhost/replaced",
       true,
       {"on_address_change http://wendra.localhost/replaced"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Clears the log so each case sees only its own calls.
    events().take();
    // An unchanged request count after the change means that no new document was fetched.
    std::size_t requests_before = cef_sim::requests(browser).size();
    cef_sim::navigate_within_document(browser, c.url, c.replace);
    ASSERT_TRUE(
        cef_sim::pump_until([&] { return seen(std::string("on_address_change ") + c.url); }));
    // Extra pumps so that any loading-state call after the address change is included in the take.
    cef_sim::pump(2);
    EXPECT_EQ(
        with_prefix(events().take(), {"on_address_change", "on_loading_state_change", "on_load_"}),
        c.heard);
    EXPECT_EQ(cef_sim::requests(browser).size(), requests_before) << "no new document";
    cef_frame_t* frame = browser->get_main_frame(browser);
    cef_string_userfree_t url = frame->get_url(frame);
    EXPECT_EQ(to_utf8(*url), c.url);
    // get_url returns a userfree string, which the test must free itself.
    cef_string_userfree_utf16_free(url);
    release(frame);
    EXPECT_EQ(browser->can_go_back(browser), c.can_go_back);
  }
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown();
}

TEST_F(NavigationTest, ADownloadOutlivesAMainFrameNavigation) {
  // The folder name carries the process id, so separate test processes do not share it. It is
  // removed before use and again at the end.
  fs::path folder =
      fs::temp_directory_path() / ("cef_sim_navigation_test_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  cef_sim::set_download_folder(folder.string());
  TestFactory factory;
  factory.pages["/big.bin"] = {"application/octet-stream", "BYTES", Road::OpenLater, ""};
  factory.pages["/next"] = {"text/plain", "next", Road::OpenNow, ""};
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "about:blank");
  cef_sim::download(browser, "http://wendra.localhost/big.bin", "big.bin");
  wait_for_waiting(factory, 1);
  // Holds the download's callback while the main frame navigates, so the body is sent only after
  // the navigation has finished.
  cef_callback_t* callback = factory.last()->waiting.exchange(nullptr);
  load(browser, "/next");
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_load_end main 200"); }));
  callback->cont(callback);
  release(callback);
  // Pumps until the first download leaves the running state, whether it completes or fails.
  ASSERT_TRUE(cef_sim::pump_until([] {
    cef_sim::Outcomes o = cef_sim::outcomes();
    return !o.downloads.empty() && o.downloads[0].state != "running";
  }));
  cef_sim::DownloadOutcome d = cef_sim::outcomes().downloads[0];
  EXPECT_EQ(d.state, "complete");
  std::ifstream in(folder / "big.bin", std::ios::binary);
  // The saved file must hold exactly the page's body.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "BYTES");
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown();
  fs::remove_all(folder);
}

TEST_F(NavigationTest, AClosingBrowserEndsItsLoadLikeAnEngineOnlyInThatMode) {
  TestFactory factory;
  factory.pages["/hold"] = {"text/plain", "", Road::Hold, ""};
  register_site(factory);
  struct Case {
    cef_sim::LoadEventMode mode;
    std::vector<std::string> at_close;
  };
  // In Quiet mode a closing browser ends its held load only with the I/O cancel and completion.
  // LikeEngine adds the load error and the final loading-state call.
  const Case cases[] = {
      {cef_sim::LoadEventMode::Quiet, {"io cancel", "io on_resource_load_complete 3 0"}},
      {cef_sim::LoadEventMode::LikeEngine,
       {"io cancel", "io on_resource_load_complete 3 0", "on_load_error -3 /hold",
        "on_loading_state_change 000"}},
  };
  // Counts the shared factory's handlers across both cases. Each browser adds one, and that count
  // also matches each browser's id in the on_before_close check.
  std::size_t handlers = 0;
  for (const Case& c : cases) {
    cef_sim::set_load_event_mode(c.mode);
    ContentClient client;
    cef_browser_t* browser = open_browser(client, "http://wendra.localhost/hold");
    wait_for_waiting(factory, ++handlers);
    events().take();
    cef_browser_host_t* host = browser->get_host(browser);
    // Only the host reference is needed to start the close, so it is released at once; the browser
    // reference is kept until the close ends.
    host->try_close_browser(host);
    release(host);
    ASSERT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
    std::vector<std::string> all = events().take();
    EXPECT_EQ(load_events(all), c.at_close);
    // Everything comes before on_before_close.
    EXPECT_EQ(all.back(), "on_before_close " + std::to_string(handlers));
    release(browser);
    EXPECT_TRUE(client.all_released());
  }
  shutdown();
}

} // namespace
} // namespace cef_test
