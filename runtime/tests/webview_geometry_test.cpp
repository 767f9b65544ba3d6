// Placing web views through `apply_webview_request`: setters and getters on both kinds of web
// view at display scales 1 and 1.5 (a native child browser speaks device pixels, so nothing is
// scaled twice), auto-resize fractions, and background colours.
#include "webview_ops_fixture.h"

#include "runtime/cef_impl/window_table.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>

#include <cmath>

namespace runtime {
namespace {

using testing_support::add_child;
using testing_support::app_window;
using testing_support::apply;
using testing_support::ask;
using testing_support::post_exit;
using testing_support::WebviewOpsTest;
using wendra::LogicalPosition;
using wendra::LogicalSize;
using wendra::PhysicalPosition;
using wendra::PhysicalSize;
using Request = WebviewRequest;

// The web view created with the window, or a native child browser added through `add_child`.
enum class Kind { BrowserView, ChildBrowser };

using Setter =
    std::variant<Request::SetWebviewPosition, Request::SetWebviewSize, Request::SetWebviewBounds>;

// One setter and where the web view must be once that setter has run.
struct PlaceCase {
  const char* name;
  Setter request;
  // Where the web view must be afterwards, in device pixels at scale 1.5; the part a setter
  // leaves alone keeps the start place (15, 30, 450 x 300).
  wendra::Rect expected;
};

// Shorthand for device-pixel positions in the cases below.
PhysicalPosition at(std::int32_t x, std::int32_t y) {
  return {x, y};
}
// Shorthand for device-pixel sizes in the cases below.
PhysicalSize sized(std::uint32_t w, std::uint32_t h) {
  return {w, h};
}

// Indexed by the `Range(0, 5)` instantiation below, so a new case must widen that range. Logical
// values are multiplied by 1.5 and halves are rounded away from zero: position (7, -5) becomes
// (10.5, -7.5) and then (11, -8). In the bounds case the physical position (-30, 3) is kept as
// given, while logical size 20 x 40 becomes 30 x 60.
std::vector<PlaceCase> place_cases() {
  return {
      {"physical position", Request::SetWebviewPosition{at(30, 60)}, {at(30, 60), sized(450, 300)}},
      {"logical position",
       Request::SetWebviewPosition{LogicalPosition{7, -5}},
       {at(11, -8), sized(450, 300)}}, // 10.5 -> 11, -7.5 -> -8
      {"physical size", Request::SetWebviewSize{sized(600, 150)}, {at(15, 30), sized(600, 150)}},
      {"logical size",
       Request::SetWebviewSize{LogicalSize{101, 33}},
       {at(15, 30), sized(152, 50)}}, // 151.5 -> 152, 49.5 -> 50
      {"bounds",
       Request::SetWebviewBounds{wendra::Rect{at(-30, 3), LogicalSize{20, 40}}},
       {at(-30, 3), sized(30, 60)}},
  };
}

// Each parameter pairs a web-view kind with an index into `place_cases()`.
class WebviewPlacement : public WebviewOpsTest,
                         public testing::WithParamInterface<std::tuple<Kind, std::size_t>> {};

TEST_P(WebviewPlacement, SettersAndGettersConvertOnce) {
  const Kind kind = std::get<0>(GetParam());
  const PlaceCase c = place_cases()[std::get<1>(GetParam())];
  SCOPED_TRACE(c.name);
  // The display scale is set before `run`, so the window is created at scale 1.5.
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.5f, true}});
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t w = created.window_id;
    // The child starts at logical (10, 20) 300 x 200, which is (15, 30) 450 x 300 in device pixels
    // at scale 1.5.
    const std::uint32_t v =
        kind == Kind::BrowserView
            ? created.webview->dispatcher.webview_id
            : add_child(handle, w, wendra::Rect{LogicalPosition{10, 20}, LogicalSize{300, 200}});
    // The browser view is given the same logical start place through a setter, so both kinds start
    // at (15, 30) 450 x 300.
    if (kind == Kind::BrowserView) {
      apply(
          handle, w, v,
          Request::SetWebviewBounds{wendra::Rect{LogicalPosition{10, 20}, LogicalSize{300, 200}}});
    }
    // Lifts whichever setter the case holds into the web-view request's `Kind` variant.
    apply(handle, w, v, std::visit([](auto setter) { return Request::Kind{setter}; }, c.request));

    auto bounds = ask<wendra::Rect>(handle, w, v, [](auto r) { return Request::WebviewBounds{r}; });
    auto position =
        ask<PhysicalPosition>(handle, w, v, [](auto r) { return Request::WebviewPosition{r}; });
    auto size = ask<PhysicalSize>(handle, w, v, [](auto r) { return Request::WebviewSize{r}; });
    // Each answer is an optional result: it must both exist and be ok before its value is read.
    ASSERT_TRUE(bounds && bounds->ok() && position && position->ok() && size && size->ok());
    EXPECT_EQ(bounds->value(), c.expected);
    // The single getters are wrapped into the position and size variants so they can be compared
    // with the parts of the expected rectangle.
    EXPECT_EQ(wendra::Position{position->value()}, c.expected.position);
    EXPECT_EQ(wendra::Size{size->value()}, c.expected.size);
    post_exit(handle);
  });
}

// Ten instances: two kinds times five case indices, with the end of `Range` excluded.
INSTANTIATE_TEST_SUITE_P(Cases, WebviewPlacement,
                         testing::Combine(testing::Values(Kind::BrowserView, Kind::ChildBrowser),
                                          testing::Range<std::size_t>(0, 5)));

// Position (40, 50) is physical and kept as given; logical size 200 x 100 is multiplied by the
// display scale 1.5, giving 300 x 150.
TEST_F(WebviewOpsTest, BrowserWindowsWebviewTakesDevicePixelsAsGiven) {
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.5f, true}});
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("native", true)).value();
    const std::uint32_t w = created.window_id;
    const std::uint32_t v = created.webview->dispatcher.webview_id;
    apply(handle, w, v, Request::SetWebviewBounds{wendra::Rect{at(40, 50), LogicalSize{200, 100}}});
    auto bounds = ask<wendra::Rect>(handle, w, v, [](auto r) { return Request::WebviewBounds{r}; });
    ASSERT_TRUE(bounds && bounds->ok());
    EXPECT_EQ(bounds->value(), (wendra::Rect{at(40, 50), sized(300, 150)}));
    // A browser window has no extent to follow.
    apply(handle, w, v, Request::SetWebviewAutoResize{true});
    // `read_webview_entry` returns an optional entry, and the auto-resize flag is read under its
    // lock.
    std::optional<WebviewEntry> entry = read_webview_entry(handle.state, w, v);
    EXPECT_FALSE(entry->auto_resize.with_lock([](AutoResizeState& s) { return s.enabled; }));
    post_exit(handle);
  });
}

// A snapshot of the web view's auto-resize state, copied under its lock.
AutoResizeState fractions_of(const UiDispatchHandle& handle, std::uint32_t w, std::uint32_t v) {
  std::optional<WebviewEntry> entry = read_webview_entry(handle.state, w, v);
  return entry->auto_resize.with_lock([](AutoResizeState& s) { return s; });
}

// The fractions below imply a client area of 1100 x 740: 550/1100 = 0.5, 110/1100 = 0.1, 74/740 =
// 0.1 and 148/740 = 0.2.
TEST_F(WebviewOpsTest, AutoResizeFractionsFollowTheSettersWhileOn) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t w = created.window_id;
    const std::uint32_t v =
        add_child(handle, w, wendra::Rect{LogicalPosition{0, 0}, LogicalSize{550, 370}});

    apply(handle, w, v, Request::SetWebviewAutoResize{true});
    EXPECT_EQ(fractions_of(handle, w, v), (AutoResizeState{true, 0.0f, 0.0f, 0.5f, 0.5f}));
    // A position change moves only the position's fractions.
    apply(handle, w, v, Request::SetWebviewPosition{at(110, 74)});
    EXPECT_EQ(fractions_of(handle, w, v), (AutoResizeState{true, 0.1f, 0.1f, 0.5f, 0.5f}));
    // Off: the fractions stay, and setters leave them alone.
    apply(handle, w, v, Request::SetWebviewAutoResize{false});
    apply(handle, w, v, Request::SetWebviewSize{sized(220, 148)});
    EXPECT_EQ(fractions_of(handle, w, v), (AutoResizeState{false, 0.1f, 0.1f, 0.5f, 0.5f}));
    // On again: all four from where it is now.
    apply(handle, w, v, Request::SetWebviewAutoResize{true});
    EXPECT_EQ(fractions_of(handle, w, v), (AutoResizeState{true, 0.1f, 0.1f, 0.2f, 0.2f}));

    // The window delegate applies them when the window is resized.
    EngineRef<cef_window_t> window = handle.state.windows.with_read(
        [&](const WindowTable& table) { return find_window(table, w)->cef_window(); });
    // Resizes the engine window as a user would, then pumps so the window delegate can apply the
    // stored fractions.
    cef_sim::user_resize(window.get(), 1000, 700);
    cef_sim::pump(5);
    // The client area is read after the resize, so the expected width is `trunc(0.2 * width)`; a
    // client width of 1000 would give 200.
    const cef_sim::WindowInfo info = cef_sim::windows().at(0);
    auto size = ask<PhysicalSize>(handle, w, v, [](auto r) { return Request::WebviewSize{r}; });
    ASSERT_TRUE(size && size->ok());
    EXPECT_EQ(size->value().width, static_cast<std::uint32_t>(std::trunc(
                                       0.2f * static_cast<float>(info.client_area.width))));

    // A browser view has no fractions.
    apply(handle, w, created.webview->dispatcher.webview_id, Request::SetWebviewAutoResize{true});
    EXPECT_FALSE(fractions_of(handle, w, created.webview->dispatcher.webview_id).enabled);
    post_exit(handle);
  });
}

// The argument strings of every recorded `set_background_color` call on a browser view, in call
// order.
std::vector<std::string> colours_set() {
  std::vector<std::string> colours;
  for (const cef_sim::Call& call : cef_sim::calls("cef_browser_view_t::set_background_color")) {
    colours.push_back(call.arguments);
  }
  return colours;
}

TEST_F(WebviewOpsTest, BackgroundColourReachesOnlyABrowserView) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t w = created.window_id;
    const std::uint32_t child =
        add_child(handle, w, wendra::Rect{LogicalPosition{0, 0}, LogicalSize{10, 10}});
    // Clears the calls made while creating the window and child, so only the three colour requests
    // below are counted.
    cef_sim::clear_calls();
    apply(handle, w, created.webview->dispatcher.webview_id,
          Request::SetWebviewBackgroundColor{wendra::Color{0x10, 0x20, 0x30, 0x40}});
    apply(handle, w, created.webview->dispatcher.webview_id, Request::SetWebviewBackgroundColor{std::nullopt});
    apply(handle, w, child, Request::SetWebviewBackgroundColor{wendra::Color{1, 2, 3, 4}});
    // Colour (0x10, 0x20, 0x30, alpha 0x40) reaches the engine as ARGB 0x40102030, and `nullopt`
    // as 0xFFFFFFFF; the child's request adds no call at all.
    EXPECT_THAT(colours_set(),
                testing::ElementsAre(std::to_string(0x40102030u), std::to_string(0xFFFFFFFFu)))
        << "ARGB; none is opaque white; a native browser has no view";
    post_exit(handle);
  });
}

} // namespace
} // namespace runtime
