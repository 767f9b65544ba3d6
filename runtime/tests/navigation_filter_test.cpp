// The main-frame navigation filter: on the engine's own frames and requests, and on navigations
// the engine runs through a request handler that asks it.
#include "engine_steps.h"

#include "runtime/cef_impl/client_handler.h"
#include "runtime/cef_impl/navigation_filter.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace runtime {
namespace {

using testing::ElementsAre;

// Refuses every page of blocked.test and remembers what it was asked.
struct FilterLog {
  // Every href the filter was asked about, in the order asked.
  std::vector<std::string> asked;

  SharedNavigationFilter filter() {
    // The callable captures this, so the log must outlive every filter it made. It returns true to
    // allow and false to refuse.
    return std::make_shared<const wendra::NavigationFilter>([this](const wendra::Url& url) {
      asked.push_back(url.href());
      return url.host() != "blocked.test";
    });
  }
};

class NavigationFilter : public testing_support::EngineStepsTest {};

TEST_F(NavigationFilter, OnlyMainFramesWithAParsableUrlReachTheFilter) {
  FilterLog log;
  struct Case {
    const char* name;
    bool main_frame;
    bool with_filter;
    std::optional<std::string> url; // none: no request
    int expected;
  };
  // The expected values are allow_navigation's answers: 1 cancels the navigation and 0 lets it
  // proceed.
  const Case cases[] = {
      {"allowed main frame", true, true, "http://site.test/a", 0},
      {"refused main frame", true, true, "http://blocked.test/a", 1},
      {"subframe", false, true, "http://blocked.test/frame", 0},
      {"no filter", true, false, "http://blocked.test/a", 0},
      {"no request", true, true, std::nullopt, 0},
      {"empty URL", true, true, "", 0},
      {"relative URL", true, true, "/index.html", 0},
  };
  run_steps({
      {[&] {
         cef_browser_t* browser = cef_sim::make_browser({});
         cef_browser_t* framed = cef_sim::make_browser({});
         cef_frame_t* main = cef_sim::make_frame(browser);
         cef_frame_t* sub = cef_sim::make_frame(framed);
         // sub stands for a subframe: its is_main slot is cleared, and the filter is not asked
         // about it even for a blocked host.
         ASSERT_TRUE(cef_sim::clear_slot(sub, offsetof(cef_frame_t, is_main)));
         // With no frame the answer is 0 and the filter is not asked.
         EXPECT_EQ(allow_navigation(log.filter(), nullptr, nullptr), 0) << "no frame";
         for (const Case& c : cases) {
           cef_request_t* request = nullptr;
           // Without a URL no request is made, and the call gets null.
           if (c.url.has_value()) {
             cef_sim::RequestSpec spec;
             spec.url = *c.url;
             request = cef_sim::make_request(spec);
           }
           EXPECT_EQ(allow_navigation(c.with_filter ? log.filter() : nullptr,
                                      c.main_frame ? main : sub, request),
                     c.expected)
               << c.name;
           engine_release(request);
         }
         // A filter object that holds no callable counts as no filter.
         EXPECT_EQ(
             allow_navigation(std::make_shared<const wendra::NavigationFilter>(), main, nullptr), 0)
             << "an empty callable is no filter";
         engine_release(main);
         engine_release(sub);
         engine_release(browser);
         engine_release(framed);
       },
       nullptr},
  });
  // Only the two main frames with an absolute URL and a filter reached the callable.
  EXPECT_THAT(log.asked, ElementsAre("http://site.test/a", "http://blocked.test/a"));
}

// The engine asks before following a main-frame redirect, with the redirect target as the
// request: the filter decides on that target like on any navigation.
TEST_F(NavigationFilter, RedirectTargetIsFilteredLikeAnyNavigation) {
  FilterLog log;
  std::vector<int> answers;
  run_steps({
      {[&] {
         // The client shares the runtime's state and carries the filter that its request handler
         // consults.
         ClientPayload client;
         client.shared_state = *runtime_state_;
         client.navigation_filter = log.filter();
         auto made = EngineRef<cef_client_t>::adopt(make_client(std::move(client)));
         auto handler =
             EngineRef<cef_request_handler_t>::adopt(made.get()->get_request_handler(made.get()));
         cef_browser_t* browser = cef_sim::make_browser({});
         // Both targets arrive as redirects on the same browser: the allowed one answers 0, the
         // blocked one 1.
         for (const char* target : {"http://site.test/moved", "http://blocked.test/moved"}) {
           cef_sim::RequestSpec spec;
           spec.url = target;
           cef_request_t* request = cef_sim::make_request(spec);
           // The slot takes over one reference of each object.
           answers.push_back(handler.get()->on_before_browse(
               handler.get(), EngineRef<cef_browser_t>::share(browser).reference_for_engine(),
               cef_sim::make_frame(browser), request, 0, /*is_redirect=*/1));
         }
         engine_release(browser);
       },
       nullptr},
  });
  EXPECT_THAT(answers, ElementsAre(0, 1)) << "the refused target cancels at the redirect";
  EXPECT_THAT(log.asked, ElementsAre("http://site.test/moved", "http://blocked.test/moved"));
}

TEST_F(NavigationFilter, EngineNavigationsAreFilteredButTheirFramesAreNot) {
  FilterLog log;
  // The page on this site embeds a frame from the blocked host.
  cef_sim::add_virtual_site("http://site.test", [](const cef_sim::VirtualRequest&) {
    return cef_sim::VirtualAnswer{
        200,
        "text/html",
        {},
        "<title>s</title><iframe src=\"http://blocked.test/frame\"></iframe>",
        false};
  });
  cef_sim::add_virtual_site("http://blocked.test", [](const cef_sim::VirtualRequest&) {
    return cef_sim::VirtualAnswer{200, "text/html", {}, "<title>b</title>", false};
  });
  cef_browser_t* browser = nullptr;
  std::vector<std::string> loaded;
  auto documents = [&] { return cef_sim::documents(browser); };
  run_steps({
      {[&] {
         cef_sim::BrowserSpec spec;
         ClientPayload client;
         client.shared_state = *runtime_state_;
         client.navigation_filter = log.filter();
         spec.client = make_client(std::move(client));
         browser = cef_sim::make_browser(spec);
         // After this navigation the step waits for two documents, the page and its frame. The
         // frame loads although its host is blocked, because only main frames are filtered.
         cef_sim::navigate(browser, "http://site.test/", true);
       },
       [&] { return documents().size() == 2; }},
      {[&] { cef_sim::navigate(browser, "http://blocked.test/", true); },
       [&] { return log.asked.size() == 2; }},
      {nullptr, [] { return cef_sim::pending_ui_tasks() == 0; }},
      {[&] {
         // By this point the filter has refused the blocked main frame and every UI task has run.
         // So any document from that navigation would already be listed here.
         for (const cef_sim::DocumentRecord& document : documents()) {
           loaded.push_back(document.url);
         }
         engine_release(browser);
       },
       nullptr},
  });
  EXPECT_THAT(log.asked, ElementsAre("http://site.test/", "http://blocked.test/"));
  EXPECT_THAT(loaded, ElementsAre("http://site.test/", "http://blocked.test/frame"))
      << "the frame loaded unasked; the refused main-frame navigation loaded nothing";
}

} // namespace
} // namespace runtime
