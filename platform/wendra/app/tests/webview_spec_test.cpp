// The pending web view that the framework builds for a window of its configuration.
#include "recording_responder.h"
#include "wendra/page_script.h"
#include "wendra/webview_spec.h"

#include <gtest/gtest.h>

#include <string>

namespace wendra {
namespace {

TEST(WebviewSpec, StartUrl) {
  struct Case {
    std::string url;
    bool https;
    std::string expected;
  };
  for (const auto& [url, https, expected] : {
           Case{"index.html", false, "http://wendra.localhost/index.html"},
           Case{"index.html", true, "https://wendra.localhost/index.html"},
           Case{"/index.html", false, "http://wendra.localhost/index.html"},
           Case{"sub/page.html?x=1", false, "http://wendra.localhost/sub/page.html?x=1"},
           Case{"https://example.test/a", false, "https://example.test/a"},
           Case{"about:blank", false, "about:blank"},
       }) {
    WindowConfig config;
    config.url = url;
    config.use_https_scheme = https;
    EXPECT_EQ(webview_start_url(config), expected) << url;
  }
}

TEST(WebviewSpec, NavigationStaysWithinTheApplicationsOrigin) {
  // The filter is built for one scheme. Of the cases below, only http URLs on wendra.localhost at
  // the default port pass, plus about:blank.
  auto filter = app_navigation_filter("http");
  auto allows = [&](const char* text) { return filter(sigmo::Url::parse(text).value()); };
  EXPECT_TRUE(allows("http://wendra.localhost/index.html"));
  // An explicit default port of 80, a query and a fragment still count as the same origin.
  EXPECT_TRUE(allows("http://wendra.localhost:80/other.html?x#y"));
  // The host is compared without regard to case.
  EXPECT_TRUE(allows("http://WENDRA.localhost/"));
  EXPECT_TRUE(allows("about:blank"));
  // Refused: other schemes, the same host on https or on another port, other hosts including
  // ipc.localhost and a loopback address, about:srcdoc, and data and blob URLs even when the blob
  // names the app's origin.
  for (const char* refused : {"file:///home/user/dropped.png", "https://wendra.localhost/",
                              "http://wendra.localhost:8080/", "http://ipc.localhost/x",
                              "http://127.0.0.1:9860/", "https://example.test/", "about:srcdoc",
                              "data:text/html,x", "blob:http://wendra.localhost/1"})
    EXPECT_FALSE(allows(refused)) << refused;
  // With https the roles swap, and the http form of the same host is refused.
  auto secure = app_navigation_filter("https");
  EXPECT_TRUE(secure(sigmo::Url::parse("https://wendra.localhost/index.html").value()));
  EXPECT_FALSE(secure(sigmo::Url::parse("http://wendra.localhost/index.html").value()));
}

TEST(WebviewSpec, PendingWebviewOfAWindow) {
  int asset_calls = 0, command_calls = 0;
  // Two handlers that only count their calls, to show which protocol entry reaches which handler.
  AppProtocols protocols{
      [&](std::string, HttpRequest, ProtocolResponder) { ++asset_calls; },
      [&](std::string, HttpRequest, ProtocolResponder) { ++command_calls; },
  };
  WindowConfig config;
  config.label = "main";
  config.title = "Orbel Sigmo";
  config.transparent = true;
  config.incognito = true;
  config.javascript_disabled = true;
  config.background_color = Color{1, 2, 3, 4};

  // The config's flags are copied into the attributes. A non-empty page script becomes the one
  // initialization script, paired with true.
  NewWebviewSpec spec = pending_webview(config, page_script(), protocols);
  WebviewAttributes expected;
  expected.initialization_scripts = {{std::string(page_script()), true}};
  expected.incognito = true;
  expected.transparent = true;
  expected.javascript_disabled = true;
  expected.background_color = Color{1, 2, 3, 4};
  EXPECT_EQ(spec.attributes, expected);
  EXPECT_EQ(spec.label, "main");
  // Empty, which by the rule in pending.h reads as 0, the Alloy style.
  EXPECT_TRUE(spec.chrome_runtime_style.empty());
  EXPECT_EQ(spec.url, "http://wendra.localhost/index.html");
  ASSERT_EQ(spec.protocols.size(), 2u);
  // The counting handlers discard the responders they get, so Recording records drops and no
  // answers.
  test::Recording unused;
  // wendra reaches the first handler of AppProtocols and ipc reaches the second.
  spec.protocols.at("wendra")("main", {}, unused.responder());
  spec.protocols.at("ipc")("main", {}, unused.responder());
  EXPECT_EQ(asset_calls, 1);
  EXPECT_EQ(command_calls, 1);
  ASSERT_TRUE(spec.navigation_filter);
  EXPECT_FALSE(spec.navigation_filter(sigmo::Url::parse("file:///x.png").value()));
  // None of the other callbacks is set.
  EXPECT_FALSE(spec.popup_decider || spec.title_observer || spec.load_observer ||
               spec.download_observer || spec.reserved_a || spec.reserved_b);

  config.use_https_scheme = true;
  // An empty page script adds no initialization script. With use_https_scheme now on, both the
  // start url and the navigation filter switch to https.
  NewWebviewSpec without_script = pending_webview(config, "", protocols);
  EXPECT_TRUE(without_script.attributes.initialization_scripts.empty());
  EXPECT_TRUE(without_script.attributes.use_https_scheme);
  EXPECT_EQ(without_script.url, "https://wendra.localhost/index.html");
  EXPECT_TRUE(
      without_script.navigation_filter(sigmo::Url::parse("https://wendra.localhost/").value()));
}

} // namespace
} // namespace wendra
