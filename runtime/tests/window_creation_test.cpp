// Window and web-view creation through the simulated engine and the real run loop: the window
// "main" as the framework asks for it, both web-view kinds at several display scales, request
// contexts and their factories, failures the engine injects, and windows still open when the
// application exits. Every test ends with an empty ledger (the fixture's tear-down).
#include "window_creation_fixture.h"

namespace runtime {
namespace {

using namespace window_creation_testing;

// ---- window "main" ----

TEST_F(WindowCreation, MainWindowAppliesItsAttributesInOrderAndServesItsStartPage) {
  // clear_calls drops the calls made while the runtime started, so the trace below holds only this
  // window's creation.
  run({[&](const UiDispatchHandle& handle) {
    cef_sim::clear_calls();
    const CreatedWindow created = runtime_create_window(handle, main_window()).value();
    EXPECT_EQ(created.label, "main");
    ASSERT_TRUE(window_exists(handle.state, created.window_id));

    // The attribute calls in the order the delegate makes them.
    const std::set<std::string> attribute_calls = {"cef_window_t::set_window_app_icon",
                                                   "cef_window_t::set_title",
                                                   "cef_window_t::set_size",
                                                   "cef_window_t::set_position",
                                                   "cef_window_t::center_window",
                                                   "cef_window_t::show"};
    std::vector<std::string> order;
    std::vector<std::string> arguments;
    // Filters the full trace down to the attribute calls. Each call's arguments stay index-aligned
    // with its name, so arguments[1] belongs to set_title.
    for (const cef_sim::Call& call : cef_sim::calls()) {
      if (attribute_calls.count(call.name) != 0) {
        order.push_back(call.name);
        arguments.push_back(call.arguments);
      }
    }
    // set_position and center_window must be absent because main_window sets no position and
    // center is false.
    EXPECT_THAT(order, ElementsAre("cef_window_t::set_window_app_icon", "cef_window_t::set_title",
                                   "cef_window_t::set_size", "cef_window_t::show"));
    EXPECT_THAT(arguments[1], HasSubstr("Orbel Sigmo"));

    const cef_sim::WindowInfo window = cef_sim::windows().at(0);
    EXPECT_EQ(window.title, "Orbel Sigmo");
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.frameless);
    EXPECT_EQ(window.client_area.width, 1100);
    EXPECT_EQ(window.client_area.height, 740);
    EXPECT_THAT(window.icon_scales, ElementsAre(1.0f));

    const std::vector<WebviewEntry> webviews = webviews_of(handle.state, created.window_id);
    ASSERT_EQ(webviews.size(), 1u);
    EXPECT_TRUE(webviews[0].is_browser_view());
    EXPECT_EQ(webviews[0].label, "main");
    ASSERT_TRUE(created.webview.has_value());
    EXPECT_EQ(webviews[0].webview_id, created.webview->dispatcher.webview_id);
    EXPECT_EQ(webviews[0].init_scripts->size(), 1u);
    // The one web view is a browser view, so its bounds must match the 1100 × 740 client area.
    const cef_rect_t view = webviews[0].bounds();
    EXPECT_EQ(view.width, window.client_area.width) << "the browser view fills the client area";
    EXPECT_EQ(view.height, window.client_area.height);

    EngineRef<cef_browser_t> browser = webviews[0].browser();
    ASSERT_TRUE(browser);
    // The id cached in the entry must equal the engine's own identifier, read through the C API's
    // convention of passing the object to itself.
    EXPECT_EQ(webviews[0].browser_id_cell.with_read([](const std::int32_t& id) { return id; }),
              browser.get()->get_identifier(browser.get()));
    // Loading runs asynchronously in the simulator. pump_until drives it until the start page has
    // come back with status 200; if it gives up first, the assertion fails.
    ASSERT_TRUE(cef_sim::pump_until(
        [&] { return page_loaded(browser.get(), "http://wendra.localhost/index.html"); }));
    // The script from app_webview must appear in the served page as an inline script tag.
    for (const cef_sim::DocumentRecord& document : cef_sim::documents(browser.get())) {
      if (document.url == "http://wendra.localhost/index.html") {
        EXPECT_THAT(document.body, HasSubstr("<script>window.__INIT__ = 1;</script>"));
      }
    }
    const cef_sim::BrowserInfo info = cef_sim::browsers().at(0);
    EXPECT_TRUE(info.in_view);
    // This is true because context creation succeeded.
    // NoRequestContextLeavesTheBrowserOnTheGlobalOne shows the browser left on the global context
    // when creation fails.
    EXPECT_TRUE(info.own_request_context);
    EXPECT_EQ(info.runtime_style, CEF_RUNTIME_STYLE_ALLOY);
    EXPECT_EQ(info.settings.javascript, STATE_ENABLED);
    EXPECT_EQ(info.settings.javascript_access_clipboard, STATE_DISABLED);
    EXPECT_EQ(info.settings.background_color, 0xFFFFFFFFu);
    post_exit(handle);
  }});
}

// ---- both web-view kinds at several scales ----

class WebviewScales : public WindowCreation, public testing::WithParamInterface<float> {};

TEST_P(WebviewScales, BoundsAndSizesOnCreation) {
  const float scale = GetParam();
  // Set before run, so the runtime starts with this display scale.
  set_scale(scale);
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, main_window()).value();
    const cef_sim::WindowInfo window = cef_sim::windows().at(0);
    // inner_size is logical, so the client area stays 1100 × 740 at every scale while the view's
    // pixel size grows.
    EXPECT_EQ(window.client_area.width, 1100) << "inner size is logical";
    EXPECT_EQ(window.client_area.height, 740);

    // A native child browser at logical bounds.
    wendra::NewWebviewSpec child = app_webview("child");
    // Fractional logical bounds exercise rounding. At scale 1.5 the child lands at round(15.75) =
    // 16 and round(30.375) = 30, with size 450 × 300 pixels.
    child.attributes.bounds =
        wendra::Rect{wendra::LogicalPosition{10.5, 20.25}, wendra::LogicalSize{300, 200}};
    child.attributes.auto_resize = true;
    // Draws from the shared counter so the child's id cannot collide with the id the main web view
    // already holds.
    const std::uint32_t child_id = handle.state.next_webview_id.draw();
    (void)post_to_ui_thread(
        handle, UiMessage{UiMessage::OpenWebview{std::move(child), created.window_id, child_id}});

    // The test expects the OpenWebview message to be handled by the time this read runs. That
    // leaves the browser view first and the native child second.
    const std::vector<WebviewEntry> webviews = webviews_of(handle.state, created.window_id);
    ASSERT_EQ(webviews.size(), 2u);
    const WebviewEntry& view = webviews[0];
    const WebviewEntry& native = webviews[1];
    EXPECT_TRUE(view.is_browser_view());
    EXPECT_FALSE(native.is_browser_view());
    EXPECT_EQ(native.label, "child");
    EXPECT_EQ(native.webview_id, child_id);
    const PhysicalRect placed = native.physical_bounds();
    EXPECT_EQ(placed, (PhysicalRect{static_cast<std::int32_t>(std::round(10.5 * scale)),
                                    static_cast<std::int32_t>(std::round(20.25 * scale)),
                                    static_cast<std::uint32_t>(std::round(300 * scale)),
                                    static_cast<std::uint32_t>(std::round(200 * scale))}));
    const AutoResizeState fractions =
        native.auto_resize.with_lock([](AutoResizeState& s) { return s; });
    EXPECT_TRUE(fractions.enabled);
    // An auto-resizing child keeps its width as a fraction of the window's pixel width. At 1.5
    // that is 450 / round(1650) ≈ 0.2727.
    EXPECT_NEAR(fractions.width, 300.0 * scale / std::round(1100.0 * scale), 1e-3);
    // Only the child asked for auto-resize; the browser view follows the client area instead.
    EXPECT_FALSE(view.auto_resize.with_lock([](AutoResizeState& s) { return s.enabled; }));
    const PhysicalRect view_pixels = view.physical_bounds();
    EXPECT_EQ(view_pixels.width, static_cast<std::uint32_t>(std::round(1100 * scale)));
    EXPECT_EQ(view_pixels.height, static_cast<std::uint32_t>(std::round(740 * scale)));
    post_exit(handle);
  }});
}

// 1.5 makes the products fractional, so it exercises rounding; 1.0 and 2.0 give exact results.
INSTANTIATE_TEST_SUITE_P(Scales, WebviewScales, testing::Values(1.0f, 1.5f, 2.0f));

// A browser window's bounds are always logical, from physical or logical attributes.
struct BrowserWindowCase {
  float scale;
  std::optional<wendra::Size> inner;
  std::optional<wendra::Position> position;
  // Unlike a screen RECT, right and bottom here hold the expected width and height, as the
  // assertions below compare them.
  RECT pixels; // the host window on the screen
};

class BrowserWindowBounds : public WindowCreation,
                            public testing::WithParamInterface<BrowserWindowCase> {};

TEST_P(BrowserWindowBounds, ComeFromTheAttributesAtThePrimaryScale) {
  const BrowserWindowCase& c = GetParam();
  set_scale(c.scale);
  run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = main_window();
    // With browser_window set, the single web view is a top-level browser rather than a browser
    // view, so its bounds are read from the host window.
    spec.attributes.browser_window = true;
    spec.attributes.inner_size = c.inner;
    spec.attributes.position = c.position;
    const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
    const std::vector<WebviewEntry> webviews = webviews_of(handle.state, created.window_id);
    ASSERT_EQ(webviews.size(), 1u);
    EXPECT_FALSE(webviews[0].is_browser_view());
    const cef_sim::BrowserInfo info = cef_sim::browsers().at(0);
    RECT rect{};
    // GetWindowRect gives the host window's outer rectangle in screen coordinates.
    ASSERT_TRUE(GetWindowRect(info.host, &rect));
    EXPECT_EQ(rect.left, c.pixels.left);
    EXPECT_EQ(rect.top, c.pixels.top);
    EXPECT_EQ(rect.right - rect.left, c.pixels.right);
    EXPECT_EQ(rect.bottom - rect.top, c.pixels.bottom);
    post_exit(handle);
  }});
}

// With no size or position, the first case expects 800 × 600 at (0, 0), and the third case expects
// 1600 × 1200 at scale 2. The second case turns 1650 × 1110 physical at 1.5 into 1100 × 740
// logical and back again. The last case rounds 1100.4 down and 739.5 up.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserWindowBounds,
    testing::Values(
        BrowserWindowCase{1.0f, std::nullopt, std::nullopt, {0, 0, 800, 600}},
        BrowserWindowCase{1.5f, wendra::PhysicalSize{1650, 1110}, std::nullopt, {0, 0, 1650, 1110}},
        // (-15, 7) / 2 = (-7.5, 3.5): halves away from zero, then back to pixels.
        BrowserWindowCase{
            2.0f, std::nullopt, wendra::PhysicalPosition{-15, 7}, {-16, 8, 1600, 1200}},
        BrowserWindowCase{
            1.0f, wendra::LogicalSize{1100.4, 739.5}, std::nullopt, {0, 0, 1100, 740}}));

// ---- request contexts ----

struct ContextCase {
  bool https;
  bool incognito;
  std::vector<std::string> registrations;
};

class RequestContexts : public WindowCreation, public testing::WithParamInterface<ContextCase> {};

TEST_P(RequestContexts, OneFactoryPerProtocolHostOnTheWebviewsScheme) {
  const ContextCase& c = GetParam();
  run({[&](const UiDispatchHandle& handle) {
    // Two windows are created so that two private contexts can be told apart from the single
    // global one.
    for (int i = 0; i < 2; ++i) {
      wendra::NewWindowSpec spec = main_window();
      spec.webview->attributes.use_https_scheme = c.https;
      spec.webview->attributes.incognito = c.incognito;
      (void)runtime_create_window(handle, std::move(spec));
    }
    std::vector<cef_sim::RequestContextInfo> contexts = cef_sim::request_contexts();
    std::string global_cache;
    std::vector<cef_sim::RequestContextInfo> own;
    for (const cef_sim::RequestContextInfo& context : contexts) {
      if (context.global) {
        global_cache = context.cache_path;
      } else {
        own.push_back(context);
      }
    }
    ASSERT_EQ(own.size(), 2u) << "each browser has a context of its own";
    for (const cef_sim::RequestContextInfo& context : own) {
      EXPECT_THAT(context.registrations, testing::UnorderedElementsAreArray(c.registrations));
      // Incognito contexts get an empty cache path; the others share the global context's path.
      EXPECT_EQ(context.cache_path, c.incognito ? "" : global_cache);
    }
    EXPECT_EQ(localhost_host_names({}), std::vector<std::string>{});
    post_exit(handle);
  }});
}

// Each case switches scheme and incognito together. The registrations follow the https flag, one
// per key of app_protocols.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestContexts,
    testing::Values(ContextCase{false, false, {"http://wendra.localhost", "http://ipc.localhost"}},
                    ContextCase{
                        true, true, {"https://wendra.localhost", "https://ipc.localhost"}}));

TEST(BrowserSettings, FromTheWebviewAttributes) {
  wendra::WebviewAttributes plain;
  cef_browser_settings_t settings = make_browser_settings(plain);
  // size must carry the struct's byte count, as the CEF C API requires of its settings structs.
  EXPECT_EQ(settings.size, sizeof(cef_browser_settings_t));
  EXPECT_EQ(settings.javascript, STATE_ENABLED);
  EXPECT_EQ(settings.javascript_close_windows, STATE_DEFAULT);
  EXPECT_EQ(settings.javascript_access_clipboard, STATE_DISABLED);
  EXPECT_EQ(settings.background_color, 0xFFFFFFFFu);

  wendra::WebviewAttributes other;
  other.javascript_disabled = true;
  other.clipboard = true;
  other.transparent = true;
  settings = make_browser_settings(other);
  EXPECT_EQ(settings.javascript, STATE_DISABLED);
  EXPECT_EQ(settings.javascript_access_clipboard, STATE_ENABLED);
  // transparent clears the whole colour, alpha included.
  EXPECT_EQ(settings.background_color, 0u);
  other.background_color = wendra::Color{0x11, 0x22, 0x33, 0x80};
  // The components pack as ARGB with alpha in the top byte, giving 0x80112233. transparent is
  // still set, so an explicit colour takes precedence over it.
  EXPECT_EQ(make_browser_settings(other).background_color, 0x80112233u);
}

// ---- failures ----

// The engine's start needs a cache folder: the fixture's own, not one in the user's home.
class WindowCreationDeath : public EngineTest {
protected:
  void SetUp() override {
    // The threadsafe style re-runs the test binary for each death statement, so each child starts
    // the engine from scratch. The flag is set before EngineTest::SetUp.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineTest::SetUp();
  }
};

TEST_F(WindowCreationDeath, NoWindowNoBrowserViewNoGlobalContextNoWebviewAreFatal) {
  struct Case {
    std::function<void()> inject;
    bool browser_window;
    bool webview;
    const char* text;
  };
  // The first three cases inject an engine failure before creation. The fourth asks for a browser
  // window with no web-view spec. Each must exit with code 101 and print its text.
  const std::vector<Case> cases = {
      {[] { cef_sim::fail_window_create(); }, false, true, "Failed to create window"},
      {[] { cef_sim::fail_browser_view_create(); }, false, true, "Failed to create browser view"},
      {[] { cef_sim::fail_global_context(); }, false, true, "Failed to get global request context"},
      {[] {}, true, false, "unexpected browser_window without webview config"},
  };
  for (const Case& c : cases) {
    // The statement resets the simulator and starts its own runtime, because it runs in a fresh
    // child process.
    EXPECT_EXIT(
        {
          cef_sim::reset();
          cef_sim::set_process_arguments({"app"});
          CefRuntime runtime = init_cef_runtime({"org.example.test", {}, {}});
          c.inject();
          wendra::NewWindowSpec spec = main_window();
          spec.attributes.browser_window = c.browser_window;
          if (!c.webview) {
            spec.webview.reset();
          }
          (void)runtime_create_window(runtime.handle, std::move(spec));
        },
        testing::ExitedWithCode(101), c.text);
  }
}

TEST_F(WindowCreation, BrowserWindowTheEngineRefusesCountsAsGone) {
  const std::int32_t code = run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = main_window();
    spec.attributes.browser_window = true;
    cef_sim::fail_browser_create();
    testing::internal::CaptureStderr();
    // The refusal is printed to stderr and does not fail the call. Creation still returns an id,
    // but that window no longer exists.
    const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to create browser\n");
    EXPECT_FALSE(window_exists(handle.state, created.window_id));
  }});
  // The script never posts an exit. The loop ends on its own with code 0 because its only window
  // vanished.
  EXPECT_EQ(code, 0);
  EXPECT_THAT(log, ElementsAre("ExitAsked", "Exit")) << "the only window is gone: exit";
}

TEST_F(WindowCreation, ChildBrowserTheEngineRefusesLeavesTheWindowAsItWas) {
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, main_window()).value();
    cef_sim::fail_browser_create();
    testing::internal::CaptureStderr();
    (void)post_to_ui_thread(
        handle, UiMessage{UiMessage::OpenWebview{app_webview("child"), created.window_id, 5}});
    (void)post_to_ui_thread(handle,
                            UiMessage{UiMessage::OpenWebview{app_webview("lost"), 4242, 6}});
    // The capture spans both posts, so the test expects both messages handled by now. Window 4242
    // does not exist, so that request is only reported. The real window keeps just its browser
    // view.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to create browser\n"
                   "Window 4242 not found or is a browser window when creating webview\n");
    EXPECT_EQ(webviews_of(handle.state, created.window_id).size(), 1u);
    post_exit(handle);
  }});
}

TEST_F(WindowCreation, NoRequestContextLeavesTheBrowserOnTheGlobalOne) {
  run({[&](const UiDispatchHandle& handle) {
    // Context creation fails, yet the window is still made and its browser uses the global
    // context.
    cef_sim::fail_create_context();
    const CreatedWindow created = runtime_create_window(handle, main_window()).value();
    EXPECT_TRUE(window_exists(handle.state, created.window_id));
    EXPECT_FALSE(cef_sim::browsers().at(0).own_request_context);
    post_exit(handle);
  }});
}

// ---- exit with windows open ----

class ExitWithWindowsOpen : public WindowCreation, public testing::WithParamInterface<CloseMode> {};

TEST_P(ExitWithWindowsOpen, ClosesEveryWindowBeforeTheEngineShutsDown) {
  // Runs once per close mode, so exit is checked with close callbacks both posted and run inside
  // the close call.
  use_close_mode(GetParam());
  const std::int32_t code = run({[&](const UiDispatchHandle& handle) {
    (void)runtime_create_window(handle, main_window());
    wendra::NewWindowSpec native = main_window();
    native.label = "native";
    native.attributes.browser_window = true;
    (void)runtime_create_window(handle, std::move(native));
    // Exits with code 3 while both the browser-view window and the browser window are still open.
    post_exit(handle, 3);
  }});
  EXPECT_EQ(code, 3);
  // Only the explicit exit asks. Closes that happen after the loop has ended must not raise
  // another ExitAsked.
  EXPECT_EQ(std::count(log.begin(), log.end(), "ExitAsked"), 1)
      << "closes after the loop ended ask nothing: " << testing::PrintToString(log);
  // By the time run returns, the ledger must be clean, every window closed and every browser
  // invalid.
  EXPECT_TRUE(cef_sim::ledger().clean()) << cef_sim::ledger().describe();
  for (const cef_sim::WindowInfo& window : cef_sim::windows()) {
    EXPECT_TRUE(window.closed);
  }
  for (const cef_sim::BrowserInfo& browser : cef_sim::browsers()) {
    EXPECT_FALSE(browser.valid) << "browser " << browser.id << " closed before the shutdown";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ExitWithWindowsOpen,
                         testing::Values(CloseMode::Posted, CloseMode::Reentrant));

} // namespace
} // namespace runtime
