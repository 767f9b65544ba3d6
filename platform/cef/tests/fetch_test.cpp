// The roads a backend's fetch may ask for: a redirect answered instead of followed, and a request
// no runtime handler or factory takes handed back for the browser to load itself; and what each
// request tells the runtime it is for.
#include "content_fixture.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

namespace cef_test {
namespace {

class FetchTest : public ContentTest {};

TEST_F(FetchTest, RedirectsAreFollowedOrAnsweredAndUnservedRequestsPassThrough) {
  TestFactory factory;
  factory.pages["/moved"] = {"text/plain", "", Road::Redirect, "/new"};
  factory.pages["/new"] = {"text/plain", "new", Road::OpenNow, ""};
  register_site(factory);
  std::atomic<int> foreign_loads{0}; // the simulated backend's own loading of a foreign site
  cef_sim::add_virtual_site("http://elsewhere.test", [&](const cef_sim::VirtualRequest&) {
    ++foreign_loads;
    return cef_sim::VirtualAnswer{200, "text/plain", {}, "foreign", false};
  });
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "about:blank");
  ASSERT_TRUE(
      cef_sim::pump_until([] { return events().count("on_loading_state_change 000") > 0; }));

  struct Case {
    const char* name;
    std::string url;
    bool follow_redirects;
    bool pass_through;
    std::string body;
    std::string redirect_to;
    bool passed_through;
    std::string route;
    int handlers_opened;
    int foreign_loads;
    std::vector<std::string> completions; // the resource-request handler's, in order
  };
  const Case cases[] = {
      {"followed",
       "http://wendra.localhost/moved",
       true,
       false,
       "new",
       "",
       false,
       "factory",
       2,
       0,
       {"io on_resource_load_complete 1 3"}},
      {"answered",
       "http://wendra.localhost/moved",
       false,
       false,
       "",
       "http://wendra.localhost/new",
       false,
       "factory",
       1,
       0,
       {"io on_resource_load_complete 1 0"}},
      {"served though passing through",
       "http://wendra.localhost/new",
       true,
       true,
       "new",
       "",
       false,
       "factory",
       1,
       0,
       {"io on_resource_load_complete 1 3"}},
      {"passed through",
       "http://elsewhere.test/page",
       true,
       true,
       "",
       "",
       true,
       "browser",
       0,
       0,
       {}},
      {"loaded by the backend",
       "http://elsewhere.test/page",
       true,
       false,
       "foreign",
       "",
       false,
       "backend",
       0,
       1,
       {"io on_resource_load_complete 1 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events().take();
    std::size_t opened_before = 0;
    {
      std::lock_guard lock(factory.mutex);
      opened_before = factory.made.size();
    }
    int foreign_before = foreign_loads;
    cef_sim::FetchSpec spec;
    spec.url = c.url;
    spec.follow_redirects = c.follow_redirects;
    spec.pass_through = c.pass_through;
    std::uint64_t id = cef_sim::page_fetch(browser, spec);
    ASSERT_TRUE(cef_sim::pump_until([&] { return cef_sim::fetch_result(id)->done; }));
    cef_sim::FetchAnswer answer = *cef_sim::fetch_result(id);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.redirect_to, c.redirect_to);
    EXPECT_EQ(answer.pass_through, c.passed_through);
    {
      std::lock_guard lock(factory.mutex);
      EXPECT_EQ(factory.made.size() - opened_before, static_cast<std::size_t>(c.handlers_opened));
    }
    EXPECT_EQ(foreign_loads - foreign_before, c.foreign_loads);
    std::vector<std::string> all = events().take();
    std::vector<std::string> completions;
    bool redirect_heard = false;
    for (std::string e : all) {
      if (e.ends_with(" OFF-UI")) { // I/O slots run off the UI thread, as they should
        e.resize(e.size() - 7);
      }
      if (e.rfind("io on_resource_load_complete", 0) == 0) {
        completions.push_back(e);
      }
      redirect_heard = redirect_heard || e.rfind("io on_resource_redirect ", 0) == 0;
    }
    EXPECT_EQ(completions, c.completions);
    EXPECT_EQ(redirect_heard, c.url.ends_with("/moved"));
    std::vector<cef_sim::RequestRecord> records = cef_sim::requests(browser);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().route, c.route);
    EXPECT_TRUE(records.back().complete);
  }
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown(); // before the factory goes
}

// A page's request is served on the I/O thread from its start to its answer, as in a real
// engine: it is answered while the UI thread does nothing at all, here not even pumping. The
// handler answers at once, from a worker of its own, or from the test's thread later.
TEST_F(FetchTest, APageRequestIsServedAndAnsweredWithoutTheUiThread) {
  TestFactory factory;
  factory.pages["/now"] = {"text/plain", "now", Road::OpenNow, ""};
  factory.pages["/worker"] = {"text/plain", "worker", Road::Process, ""};
  factory.pages["/later"] = {"text/plain", "later", Road::OpenLater, ""};
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "about:blank");
  ASSERT_TRUE(
      cef_sim::pump_until([] { return events().count("on_loading_state_change 000") > 0; }));
  auto waiting_callback = [&](std::size_t handlers_before) -> cef_callback_t* {
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard lock(factory.mutex);
        if (factory.made.size() > handlers_before) {
          if (cef_callback_t* callback = factory.made.back()->waiting.exchange(nullptr)) {
            return callback;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
  };
  for (std::string path : {"/now", "/worker", "/later"}) {
    SCOPED_TRACE(path);
    events().take();
    std::size_t handlers_before = 0;
    {
      std::lock_guard lock(factory.mutex);
      handlers_before = factory.made.size();
    }
    cef_sim::FetchSpec spec;
    spec.url = "http://wendra.localhost" + path;
    std::uint64_t id = cef_sim::page_fetch(browser, spec);
    if (path == "/later") {
      cef_callback_t* callback = waiting_callback(handlers_before);
      ASSERT_NE(callback, nullptr) << "the handler was never opened";
      callback->cont(callback);
      release(callback);
    }
    std::optional<cef_sim::FetchAnswer> answer =
        cef_sim::wait_fetch_result(id, std::chrono::seconds(5));
    ASSERT_TRUE(answer && answer->done) << "no answer while the UI thread waited";
    EXPECT_EQ(answer->body, path.substr(1));
    for (const std::string& event : events().take()) {
      EXPECT_FALSE(event.ends_with("NOT-IO")) << event;
    }
  }
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown(); // before the factory goes
}

// Each request tells the factory what it is for: the main frame's document, a frame's document
// (an iframe's after a redirect, one inside it, or one a test's page fetch says it is), or a
// sub-resource's type.
TEST_F(FetchTest, EachRequestTellsWhatItIsFor) {
  TestFactory factory;
  factory.pages["/"] = {"text/html",
                        "<link rel=stylesheet href=/s.css><script src=/s.js></script>"
                        "<iframe src=/moved.html></iframe>",
                        Road::OpenNow, ""};
  factory.pages["/moved.html"] = {"text/html", "", Road::Redirect, "/frame.html"};
  factory.pages["/frame.html"] = {"text/html", "<iframe src=/inner.html></iframe>", Road::OpenNow,
                                  ""};
  for (const char* path : {"/inner.html", "/s.css", "/s.js", "/fetched", "/child.html"}) {
    factory.pages[path] = {"text/plain", "", Road::OpenNow, ""};
  }
  register_site(factory);
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/");
  ASSERT_TRUE(cef_sim::pump_until([&] { return factory.type_of("/inner.html").has_value(); }));
  cef_sim::FetchSpec fetch;
  fetch.url = "http://wendra.localhost/fetched";
  cef_sim::FetchSpec frame_document;
  frame_document.url = "http://wendra.localhost/child.html";
  frame_document.resource_type = RT_SUB_FRAME;
  for (const cef_sim::FetchSpec& spec : {fetch, frame_document}) {
    std::optional<cef_sim::FetchAnswer> answer =
        cef_sim::wait_fetch_result(cef_sim::page_fetch(browser, spec), std::chrono::seconds(5));
    ASSERT_TRUE(answer && answer->done) << spec.url;
  }

  const std::map<std::string, cef_resource_type_t> expected = {
      {"/", RT_MAIN_FRAME},          {"/s.css", RT_STYLESHEET},     {"/s.js", RT_SCRIPT},
      {"/moved.html", RT_SUB_FRAME}, {"/frame.html", RT_SUB_FRAME}, {"/inner.html", RT_SUB_FRAME},
      {"/fetched", RT_XHR},          {"/child.html", RT_SUB_FRAME}};
  for (const auto& [path, type] : expected) {
    EXPECT_EQ(factory.type_of(path), type) << path;
  }
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  shutdown(); // before the factory goes
}

} // namespace
} // namespace cef_test
