// What a real Chromium's request is for, as the runtime's scheme handler factory reads it from the
// request: only the document of the page's own main frame is RT_MAIN_FRAME; a document in any
// frame the page holds is RT_SUB_FRAME, and a sub-resource has its own type. One page load a row.
#include "chromium_fixture.h"

#include <map>
#include <string>
#include <unistd.h>

namespace cef_test {
namespace {

// Several rows reuse this one body for different paths, for example both /child.html and
// /other.html in AFrame, so a path's type comes from how it was asked for, not from what it
// contains.
const char* kChild = "<!doctype html><title>child</title><p>child";

struct TypesRow {
  // The instantiation's naming lambda turns this into the test's suffix, so it must be a name
  // gtest accepts: letters and digits only.
  const char* name;
  std::map<std::string, std::string> pages; // by path; "/top.html" is opened
  // Run in the top page once it loaded; the types recorded by then are forgotten first.
  const char* then_script;
  bool then_reload; // the runtime reloads the browser once the page loaded
  std::map<std::string, cef_resource_type_t> expected; // by path
};

// gtest prints a row through this in its messages; only the name is written, not the maps.
void PrintTo(const TypesRow& row, std::ostream* out) {
  *out << row.name;
}

class ChromiumResourceTypesTest : public ChromiumBackendTest,
                                  public ::testing::WithParamInterface<TypesRow> {
protected:
  void SetUp() override {
    // The skip comes before ChromiumBackendTest::SetUp, so nothing of the backend is set up when
    // the binary is absent.
    if (::access("/usr/bin/chromium", X_OK) != 0) {
      GTEST_SKIP() << "Chromium is not installed";
    }
    ChromiumBackendTest::SetUp();
  }

  // Every expected path was requested (the last request of each counts).
  bool all_requested(const TypesRow& row) {
    // Only the presence of a type counts here; the types themselves are compared once pumping
    // stops. With duplicates, type_of holds the last request of a path.
    for (const auto& [path, type] : row.expected) {
      if (!factory.type_of(path)) {
        return false;
      }
    }
    return true;
  }

  // Holds factory.mutex, as the clear in the test does, and writes one "path type" line per
  // recorded path, the type as its integer value, for the failure message.
  std::string recorded() {
    std::lock_guard lock(factory.mutex);
    std::string text;
    for (const auto& [path, type] : factory.types) {
      text += path + " " + std::to_string(type) + "\n";
    }
    return text;
  }

  TestFactory factory;
};

TEST_P(ChromiumResourceTypesTest, TheFactoryReadsWhatEachRequestIsFor) {
  const TypesRow& row = GetParam();
  for (const auto& [path, body] : row.pages) {
    // The type is chosen by suffix: "/s.css" becomes text/css, and anything else, such as
    // "/fetched" or "/requested", is served as text/html.
    std::string mime = path.ends_with(".css")   ? "text/css"
                       : path.ends_with(".js")  ? "text/javascript"
                       : path.ends_with(".png") ? "image/png"
                                                : "text/html";
    // Every page of the row is registered before register_site, so the factory can answer each
    // path the load asks for.
    factory.pages[path] = {mime, body, Road::OpenNow, ""};
  }
  register_site(factory);
  cef_browser_t* browser = open_browser(client, "http://wendra.localhost/top.html");
  // The first load of /top.html must end before any follow-up. Its recorded types stay unless the
  // row has a script or a reload.
  ASSERT_TRUE(saw("on_load_end main 200")) << describe();
  // Clearing matters because type_of keeps old entries. In ItsReloadByThePage, /top.html is
  // already recorded by the first load, so without the clear all_requested would pass at once and
  // compare the first load's type, not the reload's.
  if (row.then_script != nullptr || row.then_reload) {
    {
      std::lock_guard lock(factory.mutex);
      factory.types.clear();
    }
    // When a row sets both, the runtime reload wins and the script is never run.
    if (row.then_reload) {
      browser->reload(browser);
    } else {
      run_script(browser, row.then_script);
    }
  }
  // Pumping stops once every expected path has a type, or at kChromiumLimit; on timeout the
  // recorded types are printed.
  EXPECT_TRUE(cef_sim::pump_until([&] { return all_requested(row); }, kChromiumLimit))
      << recorded() << describe();
  for (const auto& [path, type] : row.expected) {
    EXPECT_EQ(factory.type_of(path), type) << path;
  }
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
}

const std::string kTop = "/top.html";

// SubResources also expects /favicon.ico, which no page of the row links: the wait holds until
// that path is requested as well.
INSTANTIATE_TEST_SUITE_P(
    Frames, ChromiumResourceTypesTest,
    ::testing::Values(
        TypesRow{
            "TopPage", {{kTop, "<title>top</title>"}}, nullptr, false, {{kTop, RT_MAIN_FRAME}}},
        TypesRow{"ItsReloadByThePage",
                 {{kTop, "<title>top</title>"}},
                 "location.reload()",
                 false,
                 {{kTop, RT_MAIN_FRAME}}},
        TypesRow{"ItsReloadByTheRuntime",
                 {{kTop, "<title>top</title>"}},
                 nullptr,
                 true,
                 {{kTop, RT_MAIN_FRAME}}},
        TypesRow{"ANavigationOfTheTopPage",
                 {{kTop, "<title>top</title>"}, {"/child.html", kChild}},
                 "location.href = '/child.html'",
                 false,
                 {{"/child.html", RT_MAIN_FRAME}}},
        TypesRow{"AnIframe",
                 {{kTop, "<iframe src='/child.html'></iframe>"}, {"/child.html", kChild}},
                 nullptr,
                 false,
                 {{kTop, RT_MAIN_FRAME}, {"/child.html", RT_SUB_FRAME}}},
        TypesRow{"AFrame",
                 {{kTop, "<frameset cols='50%,50%'><frame src='/child.html'>"
                         "<frame src='/other.html'></frameset>"},
                  {"/child.html", kChild},
                  {"/other.html", kChild}},
                 nullptr,
                 false,
                 {{"/child.html", RT_SUB_FRAME}, {"/other.html", RT_SUB_FRAME}}},
        TypesRow{"AnObject",
                 {{kTop, "<object data='/child.html' type='text/html'></object>"},
                  {"/child.html", kChild}},
                 nullptr,
                 false,
                 {{"/child.html", RT_SUB_FRAME}}},
        TypesRow{"AnEmbed",
                 {{kTop, "<embed src='/child.html' type='text/html'>"}, {"/child.html", kChild}},
                 nullptr,
                 false,
                 {{"/child.html", RT_SUB_FRAME}}},
        TypesRow{"AFrameInAFrame",
                 {{kTop, "<iframe src='/outer.html'></iframe>"},
                  {"/outer.html", "<iframe src='/child.html'></iframe>"},
                  {"/child.html", kChild}},
                 nullptr,
                 false,
                 {{"/outer.html", RT_SUB_FRAME}, {"/child.html", RT_SUB_FRAME}}},
        TypesRow{"ALinkFollowedInAFrame",
                 {{kTop, "<iframe src='/linker.html'></iframe>"},
                  {"/linker.html", "<a id=a href='/child.html'>on</a>"
                                   "<script>onload = () => document.getElementById('a').click()"
                                   "</script>"},
                  {"/child.html", kChild}},
                 nullptr,
                 false,
                 {{"/linker.html", RT_SUB_FRAME}, {"/child.html", RT_SUB_FRAME}}},
        TypesRow{"SubResources",
                 {{kTop, "<link rel=stylesheet href='/s.css'><script src='/s.js'></script>"
                         "<img src='/i.png'><script>"
                         "fetch('/fetched'); const x = new XMLHttpRequest();"
                         "x.open('GET', '/requested'); x.send();</script>"},
                  {"/s.css", "p {}"},
                  {"/s.js", ""},
                  {"/i.png", ""},
                  {"/fetched", ""},
                  {"/requested", ""}},
                 nullptr,
                 false,
                 {{"/s.css", RT_STYLESHEET},
                  {"/s.js", RT_SCRIPT},
                  {"/i.png", RT_IMAGE},
                  {"/fetched", RT_XHR},
                  {"/requested", RT_XHR},
                  {"/favicon.ico", RT_SUB_RESOURCE}}}),
    [](const ::testing::TestParamInfo<TypesRow>& info) { return info.param.name; });

} // namespace
} // namespace cef_test
