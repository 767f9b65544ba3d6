// The content pipeline (factories, resource handlers, redirects, cancellation, the engine's own
// loading) and engine-driven handler events, through the C API as the runtime drives them.
#include "content_fixture.h"

#include <httplib.h>

namespace cef_test {
namespace {

using cef_sim::Finding;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The I/O slots' calls, without the UI-thread mark the event log adds to them.
std::vector<std::string> io_calls(const std::vector<std::string>& all) {
  // Keeps only the "io " entries. " OFF-UI" is 7 characters long, so the resize cuts off exactly
  // the mark.
  std::vector<std::string> out;
  for (std::string e : starting_with(all, "io ")) {
    if (e.ends_with(" OFF-UI")) {
      e.resize(e.size() - 7);
    }
    out.push_back(e);
  }
  return out;
}

// The title is padded with spaces but is expected as "Wendra". app.css is linked by a relative
// path and /main.js by an absolute one; both resolve under the site root, which gives three
// creates.
const char* kIndex = "<html><head><title> Wendra </title><link rel=stylesheet href=\"app.css\">"
                     "<script src=\"/main.js\"></script></head><body>hi</body></html>";

TEST_F(ContentTest, APageServedByAFactoryLoadsWithHandlersInOrder) {
  TestFactory factory;
  // The Process road makes open answer 0/0, so process_request appears in the I/O sequence.
  factory.pages["/index.html"] = {"text/html", kIndex, Road::Process, ""};
  factory.pages["/app.css"] = {"text/css", "body{}", Road::OpenNow, ""};
  factory.pages["/main.js"] = {"text/javascript", "run()", Road::OpenNow, ""};
  register_site(factory);
  // A read size of 4 is why the first read logs "io read 4".
  cef_sim::set_read_size(4);
  ContentClient client;
  client.load.script = "window.ready = 1";
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/index.html");
  // "000" means loading has ended with no back or forward entry.
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_loading_state_change 000"); }));

  std::vector<std::string> all = events().take();
  EXPECT_EQ(
      starting_with(all, "on_"),
      (std::vector<std::string>{
          "on_after_created 1", "on_before_browse /index.html 0 0", "on_loading_state_change 100",
          "on_loading_progress_change 0", "on_render_view_ready",
          "on_address_change http://wendra.localhost/index.html", "on_load_start main 1",
          "on_document_available_in_main_frame", "on_title_change Wendra", "on_load_end main 200",
          "on_loading_progress_change 100", "on_loading_state_change 000"}));
  std::vector<std::string> io = io_calls(all);
  // The page's own calls, up to its first read, all on the I/O thread.
  ASSERT_GE(io.size(), 8u);
  // The first eight I/O calls belong to the page alone, up to its first read; the subresources'
  // calls come after them.
  EXPECT_EQ(std::vector<std::string>(io.begin(), io.begin() + 8),
            (std::vector<std::string>{"io get_resource_request_handler /index.html 1",
                                      "io on_before_resource_load", "io get_resource_handler",
                                      "io create http /index.html", "io open", "io process_request",
                                      "io get_response_headers", "io read 4"}));
  // Three creates: the page and its two subresources.
  EXPECT_TRUE(starting_with(io, "io create").size() == 3u);
  for (const auto& e : io) {
    EXPECT_EQ(e.find("NOT-IO"), std::string::npos) << e;
  }

  auto requests = cef_sim::requests(browser);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].route, "factory");
  // These match the order of the setter calls in get_response_headers.
  EXPECT_EQ(requests[0].response_calls,
            (std::vector<std::string>{"set_status 200", "set_mime_type text/html",
                                      "set_header_by_name X-Served=a 1",
                                      "set_header_by_name X-Served=b 0"}));
  EXPECT_EQ(requests[0].body, kIndex);
  EXPECT_EQ(requests[1].url, "http://wendra.localhost/app.css");
  EXPECT_FALSE(requests[1].is_navigation);

  auto docs = cef_sim::documents(browser);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].title, "Wendra");
  EXPECT_EQ(docs[0].headers, (Headers{{"X-Served", "a"}, {"X-Served", "b"}}));
  ASSERT_EQ(docs[0].subresources.size(), 2u);
  EXPECT_EQ(docs[0].subresources[0].body, "body{}");
  EXPECT_EQ(docs[0].subresources[1].mime_type, "text/javascript");
  ASSERT_EQ(docs[0].scripts.size(), 1u);
  EXPECT_EQ(docs[0].scripts[0].code, "window.ready = 1");
  EXPECT_EQ(docs[0].scripts[0].thread, "UI");

  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  // The reference the context took in register_site is held until shutdown.
  EXPECT_EQ(factory.refs, 1) << "the context keeps its factory until shutdown";
  shutdown();
  EXPECT_EQ(factory.refs, 0);
}

TEST_F(ContentTest, ResourceHandlerRoadsEndInLoadsOrErrors) {
  TestFactory factory;
  struct Case {
    const char* path;
    Road road;
    std::string outcome;
  };
  const Case cases[] = {
      {"/now", Road::OpenNow, "on_load_end main 200"},
      {"/process", Road::Process, "on_load_end main 200"},
      {"/refused", Road::ProcessRefused, "on_load_error -3 /refused"},
      {"/both", Road::OpenBothSet, "on_load_error -2 /both"},
      {"/missing", Road::OpenNow, "on_load_error -105 /missing"}, // no handler: the backend
  };
  for (const Case& c : cases) {
    // "/missing" is left out of the page map, so create returns null for it.
    if (std::string(c.path) != "/missing") {
      factory.pages[c.path] = {"text/plain", "x", c.road, ""};
    }
  }
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "");
  cef_frame_t* frame = browser->get_main_frame(browser);
  for (const Case& c : cases) {
    // The log is cleared for each case, so seen only matches this load's events.
    events().take();
    EngineString url(std::string("http://wendra.localhost") + c.path);
    frame->load_url(frame, url.get());
    // The first load ends with "000". Later ones have a back entry and end with "010".
    EXPECT_TRUE(cef_sim::pump_until([] {
      return seen("on_loading_state_change 010") || seen("on_loading_state_change 000");
    })) << c.path;
    EXPECT_TRUE(seen(c.outcome)) << c.path;
  }
  // A handler that waits for cont: the load finishes only once it comes.
  factory.pages["/later"] = {"text/plain", "late", Road::OpenLater, ""};
  events().take();
  EngineString later("http://wendra.localhost/later");
  frame->load_url(frame, later.get());
  // Waits until open has parked the callback in waiting.
  ASSERT_TRUE(cef_sim::pump_until([&] { return factory.last()->waiting != nullptr; }));
  // A few pumps show that the load does not finish without cont.
  cef_sim::pump(3);
  EXPECT_FALSE(seen("on_load_end main 200"));
  cef_callback_t* callback = factory.last()->waiting.exchange(nullptr);
  std::thread([callback] { callback->cont(callback); }).join();
  // The ledger counts this extra answer once, as checked below.
  callback->cont(callback); // a second answer is only a note
  release(callback);
  EXPECT_TRUE(cef_sim::pump_until([] { return seen("on_load_end main 200"); }));
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Note::CallbackAfterCompletion), 1u);
  // The unique_ptr frees the userfree URL after it is converted.
  EXPECT_EQ(to_utf8(*std::unique_ptr<cef_string_t, void (*)(cef_string_t*)>(
                frame->get_url(frame), cef_string_userfree_utf16_free)),
            "http://wendra.localhost/later");
  EXPECT_EQ(browser->can_go_back(browser), 1);
  release(frame);
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown(); // before the factory goes
}

TEST_F(ContentTest, RedirectRefusedBrowseAndCancellationAtClose) {
  TestFactory factory;
  // get_response_headers writes "/new" into redirect for this page.
  factory.pages["/old"] = {"text/plain", "", Road::Redirect, "/new"};
  factory.pages["/new"] = {"text/plain", "new", Road::OpenNow, ""};
  factory.pages["/hold"] = {"text/plain", "", Road::Hold, ""};
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/old");
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_load_end main 200"); }));
  std::vector<std::string> all = events().take();
  EXPECT_EQ(starting_with(all, "on_before_browse"),
            (std::vector<std::string>{"on_before_browse /old 0 0", "on_before_browse /new 0 1"}));
  EXPECT_EQ(starting_with(io_calls(all), "io on_resource_redirect").size(), 1u);
  EXPECT_EQ(starting_with(all, "on_address_change"),
            (std::vector<std::string>{"on_address_change http://wendra.localhost/new"}));

  // A refused navigation goes no further; the frame keeps its URL.
  client.request.browse_answer = 1;
  // The true argument shows up as the gesture flag 1 in the logged browse.
  cef_sim::navigate(browser, "http://wendra.localhost/old", true);
  cef_sim::pump(3);
  // Only the browse is logged; a refusal produces no further events.
  EXPECT_EQ(events().take(), (std::vector<std::string>{"on_before_browse /old 1 0"}));
  client.request.browse_answer = 0;

  // A request still waiting when the browser closes: cancel, then on_before_close.
  cef_sim::navigate(browser, "http://wendra.localhost/hold", false);
  ASSERT_TRUE(cef_sim::pump_until([&] { return factory.last()->waiting != nullptr; }));
  cef_browser_host_t* host = browser->get_host(browser);
  host->try_close_browser(host);
  release(host);
  ASSERT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  all = events().take();
  // The event log marks cancel as coming from off the UI thread.
  auto cancel = std::find(all.begin(), all.end(), "io cancel OFF-UI");
  auto closed = std::find(all.begin(), all.end(), "on_before_close 1");
  ASSERT_NE(cancel, all.end());
  EXPECT_LT(cancel, closed);
  // The load completes once, with status 3 and 0 bytes received.
  EXPECT_EQ(starting_with(io_calls(all), "io on_resource_load_complete 3 0").size(), 1u);
  release(browser);
  EXPECT_TRUE(client.all_released());
  shutdown(); // before the factory goes
}

TEST_F(ContentTest, ASubResourceDoneAfterTheCancelPassStartsNoFurtherFetch) {
  TestFactory factory;
  factory.pages["/"] = {"text/html", kIndex, Road::OpenNow, ""};
  factory.pages["/app.css"] = {"text/css", "", Road::OpenLater, ""};
  factory.pages["/main.js"] = {"text/javascript", "", Road::Hold, ""};
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/");
  // create appends to made on the I/O thread, so its size is read under the factory's mutex.
  auto made = [&] {
    std::lock_guard lock(factory.mutex);
    return factory.made.size();
  };
  // Two handlers means the page and app.css. The newest one, the stylesheet (OpenLater), has
  // parked its callback.
  ASSERT_TRUE(
      cef_sim::pump_until([&] { return made() == 2 && factory.last()->waiting != nullptr; }));
  // The close's cancel pass is queued before the stylesheet's answer reaches the UI thread.
  cef_browser_host_t* host = browser->get_host(browser);
  host->try_close_browser(host);
  release(host);
  // The stylesheet is answered only after the close has been requested.
  cef_callback_t* callback = factory.last()->waiting.exchange(nullptr);
  callback->cont(callback);
  release(callback);
  auto css_complete = [&] {
    for (const auto& r : cef_sim::requests(browser)) {
      if (r.url.ends_with("/app.css")) {
        return r.complete;
      }
    }
    return false;
  };
  // Polls for up to 500 × 2 ms with no pumping, waiting for the stylesheet's completion to be
  // recorded.
  for (int i = 0; i < 500 && !css_complete(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(css_complete());
  ASSERT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  cef_sim::pump(3);
  // main.js never got a handler from create.
  EXPECT_EQ(made(), 2u); // no handler for /main.js
  for (const auto& r : cef_sim::requests(browser)) {
    EXPECT_FALSE(r.url.ends_with("/main.js"));
  }
  release(browser);
  EXPECT_TRUE(client.all_released());
  // Shuts down directly and clears running, then checks that the ledger is at zero.
  cef_shutdown();
  running = false;
  EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
}

TEST_F(ContentTest, ACallbackAnsweredAfterShutdownIsIgnored) {
  TestFactory factory;
  factory.pages["/hold"] = {"text/plain", "", Road::Hold, ""};
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/hold");
  // last() is checked first because no handler may exist yet.
  ASSERT_TRUE(cef_sim::pump_until([&] { return factory.last() && factory.last()->waiting; }));
  // The test takes the callback, so cancel at close finds nothing to release.
  cef_callback_t* callback = factory.last()->waiting.exchange(nullptr);
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  cef_shutdown();
  running = false;
  std::size_t before = cef_sim::ledger().count(cef_sim::Note::CallbackAfterCompletion);
  callback->cont(callback);
  callback->cancel(callback);
  release(callback);
  // Both cont and cancel after shutdown are counted, hence before + 2.
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Note::CallbackAfterCompletion), before + 2);
  EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
}

TEST_F(ContentTest, OwnLoadingServesLoopbackHttpVirtualSitesDataAndRefusals) {
  httplib::Server server;
  server.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("<title>Local " + req.get_header_value("User-Agent") + "</title>",
                    "text/html; charset=utf-8");
  });
  // Binds to any free port on loopback.
  int port = server.bind_to_any_port("127.0.0.1");
  // Listens on its own thread until stop at 778, then is joined.
  std::thread serving([&] { server.listen_after_bind(); });
  cef_sim::add_virtual_site("http://virtual.test", [](const cef_sim::VirtualRequest& r) {
    cef_sim::VirtualAnswer a;
    a.body = "<title>Virtual " + r.method + "</title>";
    return a;
  });
  ContentClient client;
  // With no resource-request handler, the requests take the engine's own loading route, checked
  // below as "backend".
  client.request.with_resource_handler = false;
  cef_browser_t* browser = open_browser(client, "");
  struct Case {
    std::string url;
    std::string outcome;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(port) + "/page", "on_title_change Local cef-sim/14400"},
      {"http://virtual.test/", "on_title_change Virtual GET"},
      {"data:text/html;base64,PHRpdGxlPkQ8L3RpdGxlPg==", "on_title_change D"},
      {"http://127.0.0.1:1/", "on_load_error -102 /"}, // nothing listens on port 1
      {"https://example.invalid/", "on_load_error -105 /"},
      {"mailto:someone", "on_load_error -302 /"},
  };
  for (const Case& c : cases) {
    events().take();
    cef_sim::navigate(browser, c.url, false);
    // Network cases get a 2-second limit, and the remaining log is printed on failure.
    EXPECT_TRUE(cef_sim::pump_until([&] { return seen(c.outcome); }, std::chrono::seconds(2)))
        << c.url << " " << testing::PrintToString(events().peek());
  }
  EXPECT_EQ(cef_sim::requests(browser).front().route, "backend");
  close_browser(browser);
  server.stop();
  serving.join();
  EXPECT_TRUE(client.all_released());
}

// Engine-driven events reach their slots on the UI thread with their arguments; the answers
// come back in order.
TEST_F(ContentTest, EngineDrivenHandlerEventsReachTheirSlotsWithTheirArguments) {
  ContentClient client;
  client.display.api.on_console_message = [](cef_display_handler_t*, cef_browser_t* browser,
                                             cef_log_severity_t level, const cef_string_t* message,
                                             const cef_string_t* source, int line) {
    release(browser);
    // Answers 1 only when every argument arrived as sent.
    return level == LOGSEVERITY_WARNING && to_utf8(*message) == "hello" &&
                   to_utf8(*source) == "sigmo://app/a.js" && line == 7
               ? 1
               : 0;
  };
  client.display.api.on_tooltip = [](cef_display_handler_t*, cef_browser_t* browser,
                                     cef_string_t* text) {
    release(browser);
    int same = to_utf8(*text) == "tip" ? 1 : 0;
    cef_string_utf16_clear(text); // the runtime may take the text away
    return same;
  };
  cef_browser_t* browser = open_browser(client, "data:text/html,x");
  ASSERT_NE(browser, nullptr);
  std::vector<int> answers;
  // Each answer callback must run on the UI thread.
  auto keep = [&answers](int answer) {
    EXPECT_TRUE(cef_sim::is_ui_thread());
    answers.push_back(answer);
  };
  cef_sim::console_message(browser, LOGSEVERITY_WARNING, "hello", "sigmo://app/a.js", 7, keep);
  cef_sim::tooltip(browser, "tip", keep);
  cef_sim::fullscreen_change(browser, true);
  cef_sim::status_message(browser, "ready");
  cef_sim::cursor_change(browser, 2, keep);
  cef_sim::auto_resize(browser, {300, 200}, keep);
  cef_sim::contents_bounds_change(browser, {1, 2, 30, 40}, keep);
  cef_sim::open_url_from_tab(browser, "sigmo://app/new", CEF_WOD_NEW_FOREGROUND_TAB, true, keep);
  cef_sim::renderer_responsive(browser);
  // Six of the calls take an answer callback: console, tooltip, cursor, auto-resize, bounds and
  // open-from-tab.
  ASSERT_TRUE(cef_sim::pump_until([&] { return answers.size() == 6; }));
  // The two slots filled above answer 1, and the four slots left empty answer 0.
  EXPECT_EQ(answers, (std::vector<int>{1, 1, 0, 0, 0, 0})) << "empty slots answer 0";

  std::vector<std::string> slots;
  for (const auto& call : cef_sim::calls("cb cef_")) {
    if (call.name.find("::get_") == std::string::npos &&
        (call.name.starts_with("cb cef_display_handler_t::on_") ||
         call.name.starts_with("cb cef_request_handler_t::on_"))) {
      // Cuts the name after "::", so "cb cef_display_handler_t::on_status_message" becomes
      // "on_status_message ready".
      slots.push_back(call.name.substr(call.name.find("::") + 2) + " " + call.arguments);
    }
  }
  // Gives the latest call of a slot, or "none". Matching on the slot plus a space keeps one slot's
  // name from matching another that starts with it.
  auto last = [&](const std::string& slot) {
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
      if (it->starts_with(slot + " ")) {
        return *it;
      }
    }
    return std::string("none");
  };
  EXPECT_EQ(last("on_fullscreen_mode_change"), "on_fullscreen_mode_change 1");
  EXPECT_EQ(last("on_status_message"), "on_status_message ready");
  EXPECT_EQ(last("on_cursor_change"), "on_cursor_change 2");
  EXPECT_EQ(last("on_auto_resize"), "on_auto_resize 300x200");
  EXPECT_EQ(last("on_contents_bounds_change"), "on_contents_bounds_change 1, 2, 30x40");
  EXPECT_EQ(last("on_open_urlfrom_tab"), "on_open_urlfrom_tab sigmo://app/new");
  // Empty arguments leave the trailing space.
  EXPECT_EQ(last("on_render_process_responsive"), "on_render_process_responsive ");
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
}

} // namespace
} // namespace cef_test
