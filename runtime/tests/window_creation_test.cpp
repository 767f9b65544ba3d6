// Window and web-view creation through the simulated engine and the real run loop: the window
// "main" as the framework asks for it, both web-view kinds at several display scales, request
// contexts and their factories, the window delegate's answers and notices, failures the engine
// injects, and windows still open when the application exits. Every test ends with an empty
// ledger (the fixture's tear-down).
#include "engine_fixture.h"
#include "window_fixture.h"
#include "window_loop.h"

#include "runtime/cef_impl/browser_settings.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/request_context.h"
#include "runtime/cef_impl/window_creation.h"
#include "runtime/cef_impl/window_delegate.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_requests.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/posting.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace runtime {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::EngineTest;
using testing_support::LoopScript;
using testing_support::run_loop_script;
using testing_support::window_exists;
using wendra::WindowNotice;

// The engine's two ways of running a window's close callbacks: posted (as now), or inside the
// close call itself.
enum class CloseMode { Posted, Reentrant };

void use_close_mode(CloseMode mode) {
  cef_sim::set_close_mode(mode == CloseMode::Reentrant ? cef_sim::CloseMode::Reentrant
                                                       : cef_sim::CloseMode::Posted);
}

const std::string kPage = "<!DOCTYPE html><html><head><title>Orbel Sigmo</title></head>"
                          "<body><p>page</p></body></html>";

sigmo::HttpResponse html(std::string body) {
  sigmo::HttpResponse response;
  response.status = sigmo::StatusCode::from(200).value();
  (void)response.headers.append("Content-Type", "text/html").value();
  response.body = sigmo::HttpBody(std::vector<std::uint8_t>(body.begin(), body.end()));
  return response;
}

std::map<std::string, wendra::ProtocolHandler> app_protocols() {
  std::map<std::string, wendra::ProtocolHandler> protocols;
  protocols["wendra"] = [](std::string, sigmo::HttpRequest, wendra::ProtocolResponder responder) {
    std::move(responder)(html(kPage));
  };
  protocols["ipc"] = [](std::string, sigmo::HttpRequest, wendra::ProtocolResponder responder) {
    std::move(responder)(html("{}"));
  };
  return protocols;
}

wendra::NewWebviewSpec app_webview(std::string label = "main") {
  wendra::NewWebviewSpec webview;
  webview.label = std::move(label);
  webview.url = "http://wendra.localhost/index.html";
  webview.protocols = app_protocols();
  webview.attributes.initialization_scripts = {{"window.__INIT__ = 1;", true}};
  return webview;
}

const std::vector<std::uint8_t>& icon_pixels() {
  static const std::vector<std::uint8_t> pixels(16 * 16 * 4, 0x7f);
  return pixels;
}

// Window "main" as the framework asks for it.
wendra::NewWindowSpec main_window() {
  wendra::NewWindowSpec spec;
  spec.label = "main";
  spec.attributes.title = "Orbel Sigmo";
  spec.attributes.inner_size = wendra::LogicalSize{1100, 740};
  spec.attributes.center = false;
  spec.attributes.resizable = true;
  spec.attributes.decorations = true;
  spec.attributes.visible = true;
  spec.attributes.icon = wendra::Icon{std::span<const std::uint8_t>(icon_pixels()), 16, 16};
  spec.webview = app_webview();
  return spec;
}

void set_scale(float scale) {
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, scale, true}});
}

const WindowEntry* entry_of(const WindowTable& table, std::uint32_t id) {
  return find_window(table, id);
}

EngineRef<cef_window_t> engine_window(const SharedRuntimeState& state, std::uint32_t id) {
  return state.windows.with_read([&](const WindowTable& table) {
    const WindowEntry* window = entry_of(table, id);
    return window ? window->cef_window() : EngineRef<cef_window_t>{};
  });
}

std::vector<WebviewEntry> webviews_of(const SharedRuntimeState& state, std::uint32_t id) {
  return state.windows.with_read([&](const WindowTable& table) {
    const WindowEntry* window = entry_of(table, id);
    return window ? window->webviews : std::vector<WebviewEntry>{};
  });
}

void post_exit(const UiDispatchHandle& handle, std::int32_t code = 0) {
  (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{code}});
}

bool page_loaded(cef_browser_t* browser, const std::string& url) {
  for (const cef_sim::DocumentRecord& document : cef_sim::documents(browser)) {
    if (document.url == url && document.status == 200) {
      return true;
    }
  }
  return false;
}

class WindowCreation : public EngineTest {
protected:
  std::int32_t run(LoopScript script) {
    return run_loop_script(init_cef_runtime(start_args()), std::move(script), log);
  }
  std::vector<std::string> log;
};

// ---- window "main" ----

TEST_F(WindowCreation, MainWindowAppliesItsAttributesInOrderAndServesItsStartPage) {
  run({[&](const UiDispatchHandle& handle) {
    cef_sim::clear_calls();
    const CreatedWindow created = runtime_create_window(handle, main_window());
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
    for (const cef_sim::Call& call : cef_sim::calls()) {
      if (attribute_calls.count(call.name) != 0) {
        order.push_back(call.name);
        arguments.push_back(call.arguments);
      }
    }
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
    const cef_rect_t view = webviews[0].bounds();
    EXPECT_EQ(view.width, window.client_area.width) << "the browser view fills the client area";
    EXPECT_EQ(view.height, window.client_area.height);

    EngineRef<cef_browser_t> browser = webviews[0].browser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(webviews[0].browser_id_cell.with_read([](const std::int32_t& id) { return id; }),
              browser.get()->get_identifier(browser.get()));
    ASSERT_TRUE(cef_sim::pump_until(
        [&] { return page_loaded(browser.get(), "http://wendra.localhost/index.html"); }));
    for (const cef_sim::DocumentRecord& document : cef_sim::documents(browser.get())) {
      if (document.url == "http://wendra.localhost/index.html") {
        EXPECT_THAT(document.body, HasSubstr("<script>window.__INIT__ = 1;</script>"));
      }
    }
    const cef_sim::BrowserInfo info = cef_sim::browsers().at(0);
    EXPECT_TRUE(info.in_view);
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
  set_scale(scale);
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, main_window());
    const cef_sim::WindowInfo window = cef_sim::windows().at(0);
    EXPECT_EQ(window.client_area.width, 1100) << "inner size is logical";
    EXPECT_EQ(window.client_area.height, 740);

    // A native child browser at logical bounds.
    wendra::NewWebviewSpec child = app_webview("child");
    child.attributes.bounds =
        wendra::Rect{wendra::LogicalPosition{10.5, 20.25}, wendra::LogicalSize{300, 200}};
    child.attributes.auto_resize = true;
    const std::uint32_t child_id = handle.state.next_webview_id.draw();
    (void)post_to_ui_thread(
        handle, UiMessage{UiMessage::OpenWebview{std::move(child), created.window_id, child_id}});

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
    EXPECT_NEAR(fractions.width, 300.0 * scale / std::round(1100.0 * scale), 1e-3);
    EXPECT_FALSE(view.auto_resize.with_lock([](AutoResizeState& s) { return s.enabled; }));
    const PhysicalRect view_pixels = view.physical_bounds();
    EXPECT_EQ(view_pixels.width, static_cast<std::uint32_t>(std::round(1100 * scale)));
    EXPECT_EQ(view_pixels.height, static_cast<std::uint32_t>(std::round(740 * scale)));
    post_exit(handle);
  }});
}

INSTANTIATE_TEST_SUITE_P(Scales, WebviewScales, testing::Values(1.0f, 1.5f, 2.0f));

// A browser window's bounds are always logical, from physical or logical attributes.
struct BrowserWindowCase {
  float scale;
  std::optional<wendra::Size> inner;
  std::optional<wendra::Position> position;
  RECT pixels; // the host window on the screen
};

class BrowserWindowBounds : public WindowCreation,
                            public testing::WithParamInterface<BrowserWindowCase> {};

TEST_P(BrowserWindowBounds, ComeFromTheAttributesAtThePrimaryScale) {
  const BrowserWindowCase& c = GetParam();
  set_scale(c.scale);
  run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = main_window();
    spec.attributes.browser_window = true;
    spec.attributes.inner_size = c.inner;
    spec.attributes.position = c.position;
    const CreatedWindow created = runtime_create_window(handle, std::move(spec));
    const std::vector<WebviewEntry> webviews = webviews_of(handle.state, created.window_id);
    ASSERT_EQ(webviews.size(), 1u);
    EXPECT_FALSE(webviews[0].is_browser_view());
    const cef_sim::BrowserInfo info = cef_sim::browsers().at(0);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(info.host, &rect));
    EXPECT_EQ(rect.left, c.pixels.left);
    EXPECT_EQ(rect.top, c.pixels.top);
    EXPECT_EQ(rect.right - rect.left, c.pixels.right);
    EXPECT_EQ(rect.bottom - rect.top, c.pixels.bottom);
    post_exit(handle);
  }});
}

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
      EXPECT_EQ(context.cache_path, c.incognito ? "" : global_cache);
    }
    EXPECT_EQ(localhost_host_names({}), std::vector<std::string>{});
    post_exit(handle);
  }});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestContexts,
    testing::Values(ContextCase{false, false, {"http://wendra.localhost", "http://ipc.localhost"}},
                    ContextCase{
                        true, true, {"https://wendra.localhost", "https://ipc.localhost"}}));

TEST(BrowserSettings, FromTheWebviewAttributes) {
  wendra::WebviewAttributes plain;
  cef_browser_settings_t settings = make_browser_settings(plain);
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
  EXPECT_EQ(settings.background_color, 0u);
  other.background_color = wendra::Color{0x11, 0x22, 0x33, 0x80};
  EXPECT_EQ(make_browser_settings(other).background_color, 0x80112233u);
}

// ---- window delegate ----

// Calls a delegate slot as the engine does: each object argument carries a reference for the
// slot.
template <class R, class... Args>
R ask(cef_window_delegate_t* delegate,
      R (*cef_window_delegate_t::*slot)(cef_window_delegate_t*, cef_window_t*, Args...),
      cef_window_t* window, Args... args) {
  engine_add_ref(window);
  return (delegate->*slot)(delegate, window, args...);
}

cef_size_t ask_limit(cef_window_delegate_t* delegate,
                     cef_size_t (*cef_view_delegate_t::*slot)(cef_view_delegate_t*, cef_view_t*),
                     cef_window_t* window) {
  cef_view_delegate_t* view_delegate = &delegate->base.base;
  engine_add_ref(window);
  return (view_delegate->*slot)(view_delegate, window == nullptr ? nullptr : &window->base.base);
}

struct LimitCase {
  std::string name;
  float scale;
  wendra::WindowAttributes attributes;
  cef_size_t minimum;
  cef_size_t maximum;
};

class SizeLimits : public WindowCreation, public testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimits, InDipFromSizesAndConstraints) {
  const LimitCase& c = GetParam();
  set_scale(c.scale);
  run({[&](const UiDispatchHandle& handle) {
    auto delegate = EngineRef<cef_window_delegate_t>::adopt(make_window_delegate(
        handle.state, 99, ThreadSafeCell<wendra::WindowAttributes>(c.attributes),
        std::make_shared<std::atomic<bool>>(false)));
    // The delegate asks its window only for the scale: a window without the creation path.
    auto window = EngineRef<cef_window_t>::adopt(
        cef_sim::make_window({.delegate = delegate.reference_for_engine()}));
    ASSERT_TRUE(window);
    const cef_size_t minimum =
        ask_limit(delegate.get(), &cef_view_delegate_t::get_minimum_size, window.get());
    const cef_size_t maximum =
        ask_limit(delegate.get(), &cef_view_delegate_t::get_maximum_size, window.get());
    EXPECT_EQ(minimum.width, c.minimum.width);
    EXPECT_EQ(minimum.height, c.minimum.height);
    EXPECT_EQ(maximum.width, c.maximum.width);
    EXPECT_EQ(maximum.height, c.maximum.height);
    cef_sim::end_window(window.get());
    post_exit(handle);
  }});
}

wendra::WindowAttributes limits(std::optional<wendra::Size> min, std::optional<wendra::Size> max,
                                std::optional<wendra::SizeConstraints> constraints = {}) {
  wendra::WindowAttributes a;
  a.min_inner_size = min;
  a.max_inner_size = max;
  a.size_constraints = constraints;
  return a;
}

constexpr int kMax = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeLimits,
    testing::Values(
        LimitCase{"none", 1.0f, {}, {0, 0}, {0, 0}},
        LimitCase{"smaller_maximum_wins",
                  1.0f,
                  limits(std::nullopt, wendra::LogicalSize{800, 600},
                         wendra::SizeConstraints{std::nullopt, std::nullopt, 1000.0, std::nullopt}),
                  {0, 0},
                  {800, 600}},
        LimitCase{"larger_minimum_wins_after_scaling",
                  2.0f,
                  limits(wendra::LogicalSize{400, 300}, std::nullopt,
                         wendra::SizeConstraints{std::int32_t{1000}, std::nullopt, std::nullopt,
                                                 std::nullopt}),
                  {500, 300},
                  {0, 0}},
        LimitCase{"halves_round_away",
                  2.0f,
                  limits(std::nullopt, wendra::PhysicalSize{1001, 1001}),
                  {0, 0},
                  {501, 501}},
        // No negative limit reaches the engine, whichever member sets it.
        LimitCase{"huge_maximum_capped",
                  1.0f,
                  limits(std::nullopt, wendra::PhysicalSize{0x80000000u, 0xFFFFFFFFu},
                         wendra::SizeConstraints{std::nullopt, std::nullopt, std::nullopt, 1e12}),
                  {0, 0},
                  {kMax, kMax}},
        LimitCase{"huge_minimum_capped",
                  1.0f,
                  limits(wendra::PhysicalSize{0xFFFFFFFFu, 5}, std::nullopt),
                  {kMax, 5},
                  {0, 0}}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(WindowCreation, SizeLimitsAnswerNoneWhileTheAttributesAreWritten) {
  ThreadSafeCell<wendra::WindowAttributes> attributes(
      limits(wendra::LogicalSize{400, 300}, wendra::LogicalSize{800, 600}));
  SharedRuntimeState state;
  auto delegate = EngineRef<cef_window_delegate_t>::adopt(
      make_window_delegate(state, 1, attributes, std::make_shared<std::atomic<bool>>(false)));
  attributes.with_write([&](wendra::WindowAttributes&) {
    const cef_size_t maximum =
        ask_limit(delegate.get(), &cef_view_delegate_t::get_maximum_size, nullptr);
    EXPECT_EQ(maximum.width, 0);
    EXPECT_EQ(maximum.height, 0);
  });
  EXPECT_EQ(ask_limit(delegate.get(), &cef_view_delegate_t::get_maximum_size, nullptr).width, 800);
}

// An accelerator is left to the engine: the window delegate answers 0.
TEST_F(WindowCreation, AcceleratorsAreLeftToTheEngine) {
  run({[&](const UiDispatchHandle& handle) {
    auto delegate = EngineRef<cef_window_delegate_t>::adopt(
        make_window_delegate(handle.state, 99, ThreadSafeCell<wendra::WindowAttributes>({}),
                             std::make_shared<std::atomic<bool>>(false)));
    auto window = EngineRef<cef_window_t>::adopt(
        cef_sim::make_window({.delegate = delegate.reference_for_engine()}));
    std::optional<int> handled;
    cef_sim::accelerator(window.get(), 7, [&handled](int answer) { handled = answer; });
    EXPECT_TRUE(cef_sim::pump_until([&] { return handled.has_value(); }));
    EXPECT_EQ(handled, std::optional<int>(0));
    cef_sim::end_window(window.get());
    post_exit(handle);
  }});
}

struct CapabilityCase {
  std::optional<bool> decorations, resizable, maximizable, minimizable;
  int frameless, buttons, resize, maximize, minimize;
};

TEST(WindowCapabilities, FollowTheCurrentAttributes) {
  const std::vector<CapabilityCase> cases = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 1, 1, 1, 1},
      {false, false, std::nullopt, false, 1, 0, 0, 0, 0},
      {true, true, false, true, 0, 1, 1, 0, 1},
  };
  for (const CapabilityCase& c : cases) {
    wendra::WindowAttributes a;
    a.decorations = c.decorations;
    a.resizable = c.resizable;
    a.maximizable = c.maximizable;
    a.minimizable = c.minimizable;
    SharedRuntimeState state;
    auto delegate = EngineRef<cef_window_delegate_t>::adopt(
        make_window_delegate(state, 1, ThreadSafeCell<wendra::WindowAttributes>(a),
                             std::make_shared<std::atomic<bool>>(false)));
    cef_window_delegate_t* d = delegate.get();
    EXPECT_EQ(d->is_frameless(d, nullptr), c.frameless);
    EXPECT_EQ(d->with_standard_window_buttons(d, nullptr), c.buttons);
    EXPECT_EQ(d->can_resize(d, nullptr), c.resize);
    EXPECT_EQ(d->can_maximize(d, nullptr), c.maximize);
    EXPECT_EQ(d->can_minimize(d, nullptr), c.minimize);
  }
  EXPECT_EQ(live_handler_blocks.load(), 0);
}

// Close attempts by the user: the first listener answer, the closable attribute and the closing
// flag decide.
struct CloseCase {
  std::string name;
  std::optional<bool> closable;
  std::optional<bool> answer; // a listener's answer; none: no answer
  bool runtime_closing;       // the runtime itself started the close
  bool closes;
  bool asked;
};

class CloseAttempts : public WindowCreation, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseAttempts, DecideWhetherTheWindowGoes) {
  const CloseCase& c = GetParam();
  run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = main_window();
    spec.attributes.closable = c.closable;
    const CreatedWindow created = runtime_create_window(handle, std::move(spec));
    apply_window_request(handle.state, created.window_id,
                         WindowRequest{WindowRequest::AddNoticeListener{
                             1, [answer = c.answer](const WindowNotice& notice) {
                               if (const auto* ask =
                                       std::get_if<WindowNotice::CloseRequested>(&notice.kind);
                                   ask && answer) {
                                 (void)ask->reply.send(*answer);
                               }
                             }}});
    EngineRef<cef_window_t> window = engine_window(handle.state, created.window_id);
    if (c.runtime_closing) {
      close_window_by_id(created.window_id, handle.state.windows);
    } else {
      cef_sim::user_close(window.get());
    }
    const bool gone =
        cef_sim::pump_until([&] { return !window_exists(handle.state, created.window_id); },
                            std::chrono::milliseconds(c.closes ? 5000 : 300));
    EXPECT_EQ(gone, c.closes);
    if (!gone) {
      post_exit(handle);
    }
  }});
  // The framework hears of the window's notices once its handler is free again.
  EXPECT_EQ(std::count(log.begin(), log.end(), "main CloseRequested"), c.asked ? 1 : 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "ExitAsked"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseAttempts,
    testing::Values(
        CloseCase{"no_answer_closes", std::nullopt, std::nullopt, false, true, true},
        CloseCase{"false_closes", true, false, false, true, true},
        CloseCase{"veto_keeps", std::nullopt, true, false, false, true},
        CloseCase{"not_closable_refused_unasked", false, std::nullopt, false, false, false},
        CloseCase{"runtime_close_skips_veto_and_closable", false, true, true, true, false}),
    [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(WindowCreation, MoveAndResizeOnlyWhenChangedAndFocusNotices) {
  run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = main_window();
    spec.attributes.position = wendra::LogicalPosition{100, 50};
    const CreatedWindow created = runtime_create_window(handle, std::move(spec));
    EngineRef<cef_window_t> window = engine_window(handle.state, created.window_id);
    cef_sim::pump(5);
    cef_sim::user_move(window.get(), 200, 80);
    cef_sim::pump(5);
    cef_sim::user_move(window.get(), 200, 80);
    cef_sim::pump(5);
    cef_sim::user_resize(window.get(), 900, 700);
    cef_sim::pump(5);
    wendra::NewWindowSpec other = main_window();
    other.label = "other";
    const CreatedWindow second = runtime_create_window(handle, std::move(other));
    cef_sim::user_activate(engine_window(handle.state, second.window_id).get());
    cef_sim::pump(5);
    cef_sim::user_activate(window.get());
    cef_sim::pump(5);
    post_exit(handle);
  }});
  const auto since_move = std::find(log.begin(), log.end(), "main Move 200,80");
  ASSERT_NE(since_move, log.end()) << testing::PrintToString(log);
  EXPECT_EQ(std::count(since_move, log.end(), "main Move 200,80"), 1) << "unchanged: no notice";
  EXPECT_EQ(std::count(since_move, log.end(), "main Resize"), 1) << testing::PrintToString(log);
  EXPECT_THAT(std::vector<std::string>(since_move, log.end()),
              testing::IsSupersetOf({"main Focus lost", "main Focus gained"}));
}

TEST_F(WindowCreation, AutoResizingChildFollowsTheClientArea) {
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, main_window());
    wendra::NewWebviewSpec child = app_webview("child");
    child.attributes.bounds =
        wendra::Rect{wendra::LogicalPosition{0, 0}, wendra::LogicalSize{1100, 740}};
    child.attributes.auto_resize = true;
    (void)post_to_ui_thread(
        handle, UiMessage{UiMessage::OpenWebview{std::move(child), created.window_id, 7}});
    EngineRef<cef_window_t> window = engine_window(handle.state, created.window_id);
    const cef_rect_t before = webviews_of(handle.state, created.window_id)[0].bounds();
    cef_sim::user_resize(window.get(), 700, 500);
    cef_sim::pump(5);
    const std::vector<WebviewEntry> webviews = webviews_of(handle.state, created.window_id);
    const cef_sim::WindowInfo info = cef_sim::windows().at(0);
    const PhysicalRect child_pixels = webviews[1].physical_bounds();
    EXPECT_EQ(child_pixels.width, static_cast<std::uint32_t>(info.client_area.width));
    EXPECT_EQ(child_pixels.height, static_cast<std::uint32_t>(info.client_area.height));
    EXPECT_NE(info.client_area.width, before.width) << "the window did change";
    post_exit(handle);
  }});
}

// ---- failures ----

TEST(WindowCreationDeath, NoWindowNoBrowserViewNoGlobalContextNoWebviewAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::function<void()> inject;
    bool browser_window;
    bool webview;
    const char* text;
  };
  const std::vector<Case> cases = {
      {[] { cef_sim::fail_window_create(); }, false, true, "Failed to create window"},
      {[] { cef_sim::fail_browser_view_create(); }, false, true, "Failed to create browser view"},
      {[] { cef_sim::fail_global_context(); }, false, true, "Failed to get global request context"},
      {[] {}, true, false, "unexpected browser_window without webview config"},
  };
  for (const Case& c : cases) {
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
    const CreatedWindow created = runtime_create_window(handle, std::move(spec));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to create browser\n");
    EXPECT_FALSE(window_exists(handle.state, created.window_id));
  }});
  EXPECT_EQ(code, 0);
  EXPECT_THAT(log, ElementsAre("ExitAsked", "Exit")) << "the only window is gone: exit";
}

TEST_F(WindowCreation, ChildBrowserTheEngineRefusesLeavesTheWindowAsItWas) {
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, main_window());
    cef_sim::fail_browser_create();
    testing::internal::CaptureStderr();
    (void)post_to_ui_thread(
        handle, UiMessage{UiMessage::OpenWebview{app_webview("child"), created.window_id, 5}});
    (void)post_to_ui_thread(handle,
                            UiMessage{UiMessage::OpenWebview{app_webview("lost"), 4242, 6}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to create browser\n"
                   "Window 4242 not found or is a browser window when creating webview\n");
    EXPECT_EQ(webviews_of(handle.state, created.window_id).size(), 1u);
    post_exit(handle);
  }});
}

TEST_F(WindowCreation, NoRequestContextLeavesTheBrowserOnTheGlobalOne) {
  run({[&](const UiDispatchHandle& handle) {
    cef_sim::fail_create_context();
    const CreatedWindow created = runtime_create_window(handle, main_window());
    EXPECT_TRUE(window_exists(handle.state, created.window_id));
    EXPECT_FALSE(cef_sim::browsers().at(0).own_request_context);
    post_exit(handle);
  }});
}

// ---- exit with windows open ----

class ExitWithWindowsOpen : public WindowCreation, public testing::WithParamInterface<CloseMode> {};

TEST_P(ExitWithWindowsOpen, ClosesEveryWindowBeforeTheEngineShutsDown) {
  use_close_mode(GetParam());
  const std::int32_t code = run({[&](const UiDispatchHandle& handle) {
    (void)runtime_create_window(handle, main_window());
    wendra::NewWindowSpec native = main_window();
    native.label = "native";
    native.attributes.browser_window = true;
    (void)runtime_create_window(handle, std::move(native));
    post_exit(handle, 3);
  }});
  EXPECT_EQ(code, 3);
  EXPECT_EQ(std::count(log.begin(), log.end(), "ExitAsked"), 1)
      << "closes after the loop ended ask nothing: " << testing::PrintToString(log);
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
