// Runtime objects for the content tests: a client with load, display and request handlers, a
// resource-request handler, a scheme handler factory and resource handlers serving a small site,
// each logging its calls (I/O-thread slots note when they come from elsewhere).
#pragma once

#include "views_fixture.h"

#include <map>
#include <optional>

namespace cef_test {

// How a resource handler answers `open`; picked by the request's path.
enum class Road { OpenNow, OpenLater, Process, ProcessRefused, OpenBothSet, Hold, Redirect };

struct SitePage {
  std::string mime = "text/html";
  std::string body;
  Road road = Road::OpenNow;
  std::string redirect_to;
};

struct TestResourceHandler : Counted<cef_resource_handler_t> {
  SitePage page;
  std::size_t offset = 0;
  std::atomic<cef_callback_t*> waiting{nullptr}; // a callback the test answers (I/O writes it)
  TestResourceHandler();
};

struct TestFactory : Counted<cef_scheme_handler_factory_t> {
  std::map<std::string, SitePage> pages; // by path
  std::mutex mutex;
  std::vector<std::unique_ptr<TestResourceHandler>> made;
  // The body of each request with one, by path: its elements' bytes in order, and "<empty>"
  // for an element of no data.
  std::map<std::string, std::string> bodies;
  // The resource type of each request, by path (the last request's).
  std::map<std::string, cef_resource_type_t> types;
  TestFactory();
  TestResourceHandler* last();
  // The body recorded for `path`, or none.
  std::optional<std::string> body_of(const std::string& path);
  // The resource type recorded for `path`, or none before a request for it came.
  std::optional<cef_resource_type_t> type_of(const std::string& path);
};

struct TestResourceRequestHandler : Counted<cef_resource_request_handler_t> {
  cef_return_value_t before_load = RV_CONTINUE;
  TestResourceRequestHandler();
};

struct TestRequestHandler : Counted<cef_request_handler_t> {
  TestResourceRequestHandler resource;
  bool with_resource_handler = true;
  int browse_answer = 0;
  bool refuse_redirects = false; // on_before_browse answers 1 for a redirect
  TestRequestHandler();
};

struct TestLoadHandler : Counted<cef_load_handler_t> {
  std::string script; // run in the main frame at its load end
  // On: each child frame's first load start keeps its frame here, for the test to release.
  bool keep_child_frames = false;
  std::vector<cef_frame_t*> child_frames;
  TestLoadHandler();
};

struct TestDisplayHandler : Counted<cef_display_handler_t> {
  TestDisplayHandler();
};

struct ContentClient : Counted<cef_client_t> {
  TestLifeSpan life_span;
  TestLoadHandler load;
  TestDisplayHandler display;
  TestRequestHandler request;
  ContentClient();
  // Every handler's count is back to 0 (each getter's answer released).
  bool all_released() const;
};

class ContentTest : public ViewsTest {
protected:
  // A native top-level browser (style 0) at `url`.
  cef_browser_t* open_browser(ContentClient& client, const std::string& url);
  void close_browser(cef_browser_t* browser);
  // Registers `factory` for http://wendra.localhost on the global context.
  void register_site(TestFactory& factory);
};

} // namespace cef_test
