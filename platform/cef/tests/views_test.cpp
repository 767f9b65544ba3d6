// Displays, images, Views windows with browser views, and native browsers, driven through the
// C API as the runtime drives them.
#include "views_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

namespace cef_test {
namespace {

using cef_sim::Finding;

std::vector<std::string> starting_with(const std::vector<std::string>& all, std::string prefix) {
  std::vector<std::string> out;
  for (const auto& e : all) {
    if (e.rfind(prefix, 0) == 0) {
      out.push_back(e);
    }
  }
  return out;
}

class DisplayTest : public ViewsTest {};

TEST_F(DisplayTest, ListCountsAndMatchingBoundsInDipAndPixels) {
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true},
                         {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 2.0f, false}});
  EXPECT_EQ(cef_display_get_count(), 2u);
  ASSERT_EQ(win32_sim::monitors().size(), 2u);
  EXPECT_EQ(win32_sim::monitors()[1].spec.dpi, 192u);
  EXPECT_EQ(win32_sim::monitors()[1].spec.rect.left, 3840);

  cef_display_t* out[4] = {};
  size_t count = 1;
  cef_display_get_alls(&count, out);
  ASSERT_EQ(count, 1u);
  release(out[0]);
  count = 4;
  cef_display_get_alls(&count, out);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(out[1]->get_device_scale_factor(out[1]), 2.0f);
  release(out[0]);
  release(out[1]);

  // The same rectangle lies on the second display in DIP but on neither in pixels, where the
  // first display's centre is the nearer one.
  cef_rect_t probe{3000, 0, 100, 100};
  cef_display_t* in_dip = cef_display_get_matching_bounds(&probe, 0);
  cef_display_t* in_pixels = cef_display_get_matching_bounds(&probe, 1);
  EXPECT_EQ(in_dip->get_device_scale_factor(in_dip), 2.0f);
  EXPECT_EQ(in_pixels->get_device_scale_factor(in_pixels), 1.0f);
  release(in_dip);
  release(in_pixels);

  cef_display_t* primary = cef_display_get_primary();
  cef_sim::set_displays({{{0, 0, 1280, 720}, {0, 0, 1280, 700}, 1.5f, true}});
  EXPECT_EQ(primary->get_bounds(primary).width, 1280) << "a display answers its current values";
  release(primary);
  cef_sim::set_displays({});
  EXPECT_EQ(cef_display_get_primary(), nullptr);
  EXPECT_EQ(cef_display_get_count(), 0u);
  EXPECT_EQ(cef_display_get_matching_bounds(&probe, 0), nullptr);
}

TEST_F(DisplayTest, MatchingBoundsIsLoggedWithItsArguments) {
  cef_rect_t probe{10, 20, 300, 400};
  release(cef_display_get_matching_bounds(&probe, 1));
  auto logged = cef_sim::calls("cef_display_get_matching_bounds");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].arguments, "10, 20, 300x400, pixels 1");
}

// Coordinates near the 32-bit limit: pixel edges are clamped, and the nearest display is found
// without the squared distance overflowing.
TEST_F(DisplayTest, FarCoordinatesNeitherOverflowNorPickTheWrongDisplay) {
  cef_sim::set_displays({{{2147483000, 0, 600, 100}, {2147483000, 0, 600, 100}, 2.0f, true}});
  ASSERT_EQ(win32_sim::monitors().size(), 1u);
  RECT rect = win32_sim::monitors()[0].spec.rect;
  EXPECT_EQ(rect.left, INT_MAX);
  EXPECT_EQ(rect.right, INT_MAX);

  cef_sim::set_displays(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true},
       {{2147481000, 2147481000, 1000, 1000}, {2147481000, 2147481000, 1000, 1000}, 2.0f, false}});
  cef_rect_t probe{INT_MIN, INT_MIN, 10, 10};
  cef_display_t* nearest = cef_display_get_matching_bounds(&probe, 0);
  ASSERT_NE(nearest, nullptr);
  EXPECT_EQ(nearest->get_device_scale_factor(nearest), 1.0f);
  release(nearest);
}

// Display functions and display and image methods belong to the UI thread like every other
// Views call: elsewhere they are refused with their failure value.
TEST_F(DisplayTest, DisplayAndImageCallsOffTheUiThreadAreWrongThread) {
  cef_sim::allow(Finding::WrongThread);
  cef_display_t* primary = cef_display_get_primary();
  cef_image_t* image = cef_image_create();
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(image, nullptr);
  std::vector<unsigned char> pixel(4);
  std::thread([&] {
    cef_rect_t probe{0, 0, 10, 10};
    EXPECT_EQ(cef_display_get_primary(), nullptr);
    EXPECT_EQ(cef_display_get_count(), 0u);
    cef_display_t* out[1] = {};
    size_t count = 1;
    cef_display_get_alls(&count, out);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cef_display_get_matching_bounds(&probe, 0), nullptr);
    EXPECT_EQ(primary->get_device_scale_factor(primary), 0.0f);
    EXPECT_EQ(primary->get_bounds(primary).width, 0);
    EXPECT_EQ(primary->get_work_area(primary).width, 0);
    EXPECT_EQ(image->add_bitmap(image, 1.0f, 1, 1, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE,
                                pixel.data(), 4),
              0);
  }).join();
  EXPECT_EQ(cef_sim::ledger().count(Finding::WrongThread), 8u);
  EXPECT_EQ(cef_sim::image_info(image)->representations.size(), 0u);
  release(primary);
  release(image);
}

TEST_F(DisplayTest, AddBitmapAcceptsOnlyWellFormedNewRepresentations) {
  cef_image_t* image = cef_image_create();
  ASSERT_NE(image, nullptr);
  std::vector<unsigned char> pixels(2 * 3 * 4);
  struct Case {
    const char* what;
    float scale;
    int width;
    int height;
    int color;
    int alpha;
    const void* data;
    size_t size;
    int answer;
  };
  const Case cases[] = {
      {"opaque at 1x", 1.0f, 2, 3, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE, pixels.data(),
       24, 1},
      {"the same scale again", 1.0f, 2, 3, 0, 0, pixels.data(), 24, 0},
      {"premultiplied at 2x", 2.0f, 2, 3, 0, CEF_ALPHA_TYPE_PREMULTIPLIED, pixels.data(), 24, 1},
      {"scale 0", 0.0f, 2, 3, 0, 0, pixels.data(), 24, 0},
      {"negative scale", -1.0f, 2, 3, 0, 0, pixels.data(), 24, 0},
      {"width 0", 3.0f, 0, 3, 0, 0, pixels.data(), 0, 0},
      {"null data", 3.0f, 2, 3, 0, 0, nullptr, 24, 0},
      {"size too small", 3.0f, 2, 3, 0, 0, pixels.data(), 23, 0},
  };
  for (const Case& c : cases) {
    cef_color_type_t color{};
    cef_alpha_type_t alpha{};
    std::memcpy(&color, &c.color, sizeof color);
    std::memcpy(&alpha, &c.alpha, sizeof alpha);
    EXPECT_EQ(image->add_bitmap(image, c.scale, c.width, c.height, color, alpha, c.data, c.size),
              c.answer)
        << c.what;
  }
  cef_sim::refuse_add_bitmap();
  EXPECT_EQ(image->add_bitmap(image, 3.0f, 2, 3, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE,
                              pixels.data(), 24),
            0);
  auto info = cef_sim::image_info(image);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->representations.size(), 2u);
  EXPECT_EQ(info->representations[1].alpha, CEF_ALPHA_TYPE_PREMULTIPLIED);
  release(image);
  cef_sim::fail_image_create();
  EXPECT_EQ(cef_image_create(), nullptr);
}

// ---- windows ----

class WindowTest : public ViewsTest {
protected:
  cef_window_t* make_window(TestWindowDelegate& delegate) {
    cef_window_t* window = cef_window_create_top_level(delegate.give());
    EXPECT_NE(window, nullptr);
    return window;
  }
  cef_browser_view_t* make_view(TestClient& client, TestBrowserViewDelegate& delegate) {
    EngineString url("http://wendra.localhost/index.html");
    cef_browser_settings_t settings{};
    settings.size = sizeof settings;
    return cef_browser_view_create(client.give(), url.get(), &settings, nullptr, nullptr,
                                   delegate.give());
  }
  static cef_view_t* as_view(void* v) { return static_cast<cef_view_t*>(v); }
  // As the runtime does: the window takes over a reference of its own.
  static void add(cef_window_t* window, cef_browser_view_t* view) {
    view->base.base.add_ref(&view->base.base);
    window->base.add_child_view(&window->base, as_view(view));
  }
};

TEST_F(WindowTest, CreationAsksItsQueriesInOrderInsideTheCall) {
  TestWindowDelegate delegate;
  cef_window_t* window = make_window(delegate);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"get_window_runtime_style", "get_parent_window",
                                      "get_initial_bounds", "on_window_created"}));
  EXPECT_FALSE(window->base.base.is_visible(&window->base.base)) << "hidden until show";
  cef_rect_t bounds = window->base.base.get_bounds(&window->base.base);
  EXPECT_EQ(rect_text(bounds), "100,100,800,600");
  release(window);
  EXPECT_EQ(delegate.refs, 1) << "the engine keeps the delegate while the window is open";
  cef_sim::allow(Finding::ShutdownWithOpenBrowsers);
  shutdown();
  EXPECT_EQ(cef_sim::ledger().count(Finding::ShutdownWithOpenBrowsers), 1u);
  EXPECT_EQ(delegate.refs, 0);
}

TEST_F(WindowTest, EmptyInitialBoundsAreCentredInThePrimaryWorkArea) {
  TestWindowDelegate delegate;
  delegate.initial_bounds = {};
  delegate.frameless = 1;
  cef_window_t* window = make_window(delegate);
  auto info = cef_sim::windows().at(0);
  EXPECT_EQ(rect_text(info.bounds), "560,220,800,600");
  EXPECT_TRUE(info.frameless);
  EXPECT_EQ(rect_text(info.client_area), "560,220,800,600");
  auto record = win32_sim::window(info.handle);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->style & WS_POPUP, WS_POPUP);
  window->close(window);
  cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; });
  release(window);
}

class ScaleTest : public WindowTest, public ::testing::WithParamInterface<float> {};

// The child fills the client area, and every record follows in pixels.
TEST_P(ScaleTest, BrowserViewFillsTheClientAreaAtEachScale) {
  float scale = GetParam();
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, scale, true}});
  TestWindowDelegate delegate;
  TestBrowserViewDelegate view_delegate;
  TestClient client;
  cef_window_t* window = make_window(delegate);
  cef_browser_view_t* view = make_view(client, view_delegate);
  ASSERT_NE(view, nullptr);
  events().take();
  add(window, view);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"view on_parent_view_changed 1", "view on_window_changed 1",
                                      "window on_child_view_changed 1", "view get_preferred_size",
                                      "view on_layout_changed 0,0,784,561", "on_browser_created 1",
                                      "on_after_created 1"}));
  auto info = cef_sim::windows().at(0);
  auto host = cef_sim::browsers().at(0).host;
  auto host_record = win32_sim::window(host);
  auto window_record = win32_sim::window(info.handle);
  ASSERT_TRUE(host_record && window_record);
  EXPECT_EQ(host_record->parent, info.handle);
  auto px = [scale](int dip) { return static_cast<int>(std::lround(dip * scale)); };
  EXPECT_EQ(host_record->rect.right, px(784));
  EXPECT_EQ(host_record->rect.bottom, px(561));
  EXPECT_EQ(window_record->window_rect.left, px(100));
  EXPECT_EQ(window_record->window_rect.right - window_record->window_rect.left, px(800));

  cef_size_t larger{900, 700};
  window->base.base.set_size(&window->base.base, &larger);
  EXPECT_EQ(starting_with(events().take(), "view on_layout_changed"),
            (std::vector<std::string>{"view on_layout_changed 0,0,884,661"}));
  EXPECT_EQ(win32_sim::window(host)->rect.right, px(884));
  window->close(window);
  cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; });
  release(view);
  release(window);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest, ::testing::Values(1.0f, 1.5f, 2.0f));

TEST_F(WindowTest, CloseAsksCanCloseInsideTheCallAndTheRestComesLaterInOrder) {
  TestWindowDelegate delegate;
  TestBrowserViewDelegate view_delegate;
  TestClient client;
  cef_window_t* window = make_window(delegate);
  cef_browser_view_t* view = make_view(client, view_delegate);
  add(window, view);
  HWND hwnd = window->get_window_handle(window);
  HWND host = cef_sim::browsers().at(0).host;
  events().take();

  window->close(window);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"can_close"}));
  window->close(window);
  EXPECT_TRUE(events().take().empty()) << "a closing window ignores close";
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"on_window_closing", "on_before_close 1",
                                      "on_browser_destroyed 1", "on_window_destroyed"}));
  EXPECT_FALSE(win32_sim::window(hwnd));
  EXPECT_FALSE(win32_sim::window(host));
  EXPECT_EQ(window->get_window_handle(window), nullptr);
  cef_browser_t* browser = view->get_browser(view);
  EXPECT_EQ(browser, nullptr) << "a closed browser is not handed out";
  EXPECT_EQ(delegate.refs, 0);
  EXPECT_EQ(client.refs, 0);
  EXPECT_EQ(client.life_span.refs, 0) << "every getter's answer was released";
  release(view);
  release(window);
  EXPECT_EQ(view_delegate.refs, 0);
}

TEST_F(WindowTest, InTheReentrantCloseModeTheWholeCloseRunsInsideTheCall) {
  cef_sim::set_close_mode(cef_sim::CloseMode::Reentrant);
  TestWindowDelegate delegate;
  TestBrowserViewDelegate view_delegate;
  TestClient client;
  cef_window_t* window = make_window(delegate);
  cef_browser_view_t* view = make_view(client, view_delegate);
  add(window, view);
  events().take();

  window->close(window);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"can_close", "on_window_closing", "on_before_close 1",
                                      "on_browser_destroyed 1", "on_window_destroyed"}));
  EXPECT_TRUE(cef_sim::windows().at(0).closed);
  EXPECT_EQ(delegate.refs, 0);
  EXPECT_EQ(client.refs, 0);
  release(view);
  release(window);
}

// Geometry and title calls are logged with their arguments, numbered from the counter the
// Win32 layer's log draws from, so the order across both layers shows.
TEST_F(WindowTest, GeometryAndTitleCallsAreLoggedInOrderWithWin32Calls) {
  TestWindowDelegate delegate;
  cef_window_t* window = make_window(delegate);
  HWND hwnd = window->get_window_handle(window);
  cef_view_t* view = &window->base.base;
  cef_sim::clear_calls();
  win32_sim::clear_calls();

  cef_size_t size{640, 480};
  cef_point_t position{30, 40};
  cef_rect_t bounds{50, 60, 700, 500};
  view->set_size(view, &size);
  view->set_position(view, &position);
  EXPECT_NE(GetParent(hwnd), hwnd);
  view->set_bounds(view, &bounds);
  window->center_window(window, &size);
  EngineString title("Wendra – tab");
  window->set_title(window, title.get());

  std::vector<cef_sim::Call> geometry;
  std::vector<std::pair<std::string, std::string>> logged;
  for (const auto& call : cef_sim::calls("cef_window_t::")) {
    if (call.name.find("::set_") != std::string::npos || call.name.ends_with("::center_window")) {
      geometry.push_back(call);
      logged.emplace_back(call.name, call.arguments);
    }
  }
  EXPECT_EQ(logged, (std::vector<std::pair<std::string, std::string>>{
                        {"cef_window_t::set_size", "640x480"},
                        {"cef_window_t::set_position", "30, 40"},
                        {"cef_window_t::set_bounds", "50, 60, 700x500"},
                        {"cef_window_t::center_window", "640x480"},
                        {"cef_window_t::set_title", "Wendra – tab"}}));
  std::uint64_t get_parent = 0;
  for (const auto& record : win32_sim::calls()) {
    if (record.api == win32_sim::Api::GetParent) {
      get_parent = record.sequence;
    }
  }
  ASSERT_EQ(geometry.size(), 5u);
  EXPECT_LT(geometry[1].sequence, get_parent);
  EXPECT_LT(get_parent, geometry[2].sequence);
  window->close(window);
  cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; });
  release(window);
}

TEST_F(WindowTest, ShutdownReleasesTheDelegateOfABrowserViewTheRuntimeStillHolds) {
  TestClient client;
  TestBrowserViewDelegate view_delegate;
  cef_browser_view_t* view = make_view(client, view_delegate);
  ASSERT_NE(view, nullptr);
  shutdown();
  EXPECT_EQ(view_delegate.refs, 0);
  release(view);
  EXPECT_EQ(client.refs, 0);
}

// Without kept records (a long whole-process run), a window that closed leaves the registry.
TEST_F(WindowTest, WithoutKeptRecordsEndedWindowsLeaveTheRegistry) {
  cef_sim::keep_records(false);
  TestWindowDelegate first_delegate;
  TestWindowDelegate second_delegate;
  cef_window_t* first = make_window(first_delegate);
  first->close(first);
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  release(first);
  cef_window_t* second = make_window(second_delegate);
  auto windows = cef_sim::windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_FALSE(windows[0].closed);
  second->close(second);
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  release(second);
}

TEST_F(WindowTest, BoundsAndActivationCallbacksComeOnlyOnChange) {
  TestWindowDelegate first_delegate;
  TestWindowDelegate second_delegate;
  cef_window_t* first = make_window(first_delegate);
  cef_window_t* second = make_window(second_delegate);
  events().take();
  std::string a = std::to_string(reinterpret_cast<std::uintptr_t>(first_delegate.get()) % 100000);
  std::string b = std::to_string(reinterpret_cast<std::uintptr_t>(second_delegate.get()) % 100000);

  first->show(first);
  first->show(first);
  cef_rect_t same{100, 100, 800, 600};
  first->base.base.set_bounds(&first->base.base, &same);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"activation " + a + " 1"}));
  cef_rect_t moved{10, 20, 800, 600};
  first->base.base.set_bounds(&first->base.base, &moved);
  second->show(second);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"bounds 10,20,800,600", "activation " + a + " 0",
                                      "activation " + b + " 1"}));
  second->maximize(second);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"bounds 0,0,1920,1040"}));
  second->set_fullscreen(second, 1);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"fullscreen transition 0", "bounds 0,0,1920,1080",
                                      "fullscreen transition 1"}));
  second->restore(second);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"bounds 100,100,800,600"}));

  cef_sim::set_view_callbacks_posted(true);
  second->minimize(second);
  EXPECT_TRUE(events().peek().empty()) << "posted by test control";
  cef_sim::pump();
  EXPECT_EQ(events().take(), (std::vector<std::string>{"activation " + b + " 0"}));

  for (cef_window_t* w : {first, second}) {
    w->close(w);
  }
  cef_sim::pump_until([] { return cef_sim::windows().at(1).closed; });
  release(first);
  release(second);
}

TEST_F(WindowTest, UserActionsAreRefusedByTheDelegateAndClampedToItsLimits) {
  TestWindowDelegate delegate;
  delegate.can_close_answer = 0;
  delegate.minimum = {400, 300};
  delegate.maximum = {1000, 0};
  cef_window_t* window = make_window(delegate);
  events().take();
  cef_sim::user_resize(window, 100, 5000);
  cef_sim::user_close(window);
  EXPECT_TRUE(events().peek().empty()) << "user actions are posted";
  cef_sim::pump();
  EXPECT_EQ(events().take(), (std::vector<std::string>{"bounds 100,100,400,5000", "can_close"}));
  EXPECT_FALSE(cef_sim::windows().at(0).closing);
  delegate.can_resize_answer = 0;
  cef_sim::user_resize(window, 500, 500);
  cef_sim::pump();
  EXPECT_TRUE(events().take().empty());
  delegate.can_close_answer = 1;
  cef_sim::user_close(window);
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  release(window);
}

TEST_F(WindowTest, AnUnloadHandlerRunsFirstThenTheWindowIsAskedAgain) {
  TestWindowDelegate delegate;
  TestBrowserViewDelegate view_delegate;
  TestClient client;
  cef_window_t* window = make_window(delegate);
  cef_browser_view_t* view = make_view(client, view_delegate);
  add(window, view);
  cef_browser_t* browser = view->get_browser(view);
  cef_browser_host_t* host = browser->get_host(browser);
  cef_sim::set_unload_handler(browser, true);
  events().take();

  EXPECT_EQ(host->try_close_browser(host), 0);
  EXPECT_TRUE(events().peek().empty());
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  auto seen = events().take();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "can_close");
  EXPECT_EQ(host->try_close_browser(host), 1) << "closed";
  EXPECT_FALSE(browser->is_valid(browser));
  EXPECT_EQ(browser->get_main_frame(browser), nullptr);
  release(host);
  release(browser);
  release(view);
  release(window);
}

TEST_F(WindowTest, AnUnloadHandlerThatKeepsThePageCallsTheCloseOff) {
  TestWindowDelegate delegate;
  TestBrowserViewDelegate view_delegate;
  TestClient client;
  cef_window_t* window = make_window(delegate);
  cef_browser_view_t* view = make_view(client, view_delegate);
  add(window, view);
  cef_browser_t* browser = view->get_browser(view);
  cef_browser_host_t* host = browser->get_host(browser);
  cef_sim::set_unload_handler(browser, true, true);
  events().take();

  EXPECT_EQ(host->try_close_browser(host), 0);
  ASSERT_TRUE(cef_sim::pump_until([] { return !cef_sim::calls("unload handler").empty(); }));
  cef_sim::pump(4);
  EXPECT_TRUE(events().take().empty()) << "the window is not asked again";
  EXPECT_FALSE(cef_sim::windows().at(0).closed);
  EXPECT_TRUE(browser->is_valid(browser));

  // The handler ran: the next close goes ahead at once.
  cef_sim::user_close(window);
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  EXPECT_FALSE(browser->is_valid(browser));
  release(host);
  release(browser);
  release(view);
  release(window);
}

TEST_F(WindowTest, MisuseIsRecordedAndReleasesWhatWasHandedOver) {
  cef_sim::allow(Finding::BadArgument);
  TestWindowDelegate delegate;
  TestBrowserViewDelegate view_delegate;
  TestClient client;
  EXPECT_EQ(cef_window_create_top_level(nullptr), nullptr);
  cef_sim::fail_window_create();
  EXPECT_EQ(cef_window_create_top_level(delegate.give()), nullptr);
  EXPECT_EQ(delegate.refs, 0);
  view_delegate.style = static_cast<cef_runtime_style_t>(3);
  cef_window_t* window = make_window(delegate);
  cef_browser_view_t* view = make_view(client, view_delegate);
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 2u) << "null delegate, style 3";
  add(window, view);
  EXPECT_EQ(cef_sim::browsers().at(0).runtime_style, 0);
  add(window, view); // already has a parent: its reference comes back
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 3u);
  window->base.add_child_view(&window->base, nullptr);
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 4u);

  cef_sim::allow(Finding::WrongThread);
  std::thread other([&] { window->show(window); });
  other.join();
  EXPECT_EQ(cef_sim::ledger().count(Finding::WrongThread), 1u);
  window->close(window);
  cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; });
  window->show(window); // closed: answers empty, not a finding
  EXPECT_EQ(window->base.base.is_visible(&window->base.base), 0);
  release(view);
  release(window);
}

// ---- native browsers ----

class NativeBrowserTest : public ViewsTest {
protected:
  cef_browser_t* create(TestClient& client, HWND parent, DWORD style) {
    cef_window_info_t info{};
    info.size = sizeof info;
    info.parent_window = parent;
    info.style = style;
    info.bounds = {10, 20, 300, 200};
    EngineString url("http://wendra.localhost/index.html");
    return cef_browser_host_create_browser_sync(&info, client.give(), url.get(), nullptr, nullptr,
                                                nullptr);
  }
};

TEST_F(NativeBrowserTest, AChildHostDestroyedThroughWin32ClosesTheBrowserLater) {
  win32_sim::WindowSpec parent_spec;
  parent_spec.rect = {0, 0, 1000, 800};
  HWND parent = win32_sim::create_window(parent_spec);
  TestClient client;
  cef_browser_t* browser = create(client, parent, WS_CHILD | WS_VISIBLE);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->get_identifier(browser), 1);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"on_after_created 1"}));
  cef_browser_host_t* host = browser->get_host(browser);
  HWND hwnd = host->get_window_handle(host);
  auto record = win32_sim::window(hwnd);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->parent, parent);
  EXPECT_EQ(record->rect.left, 10);
  EXPECT_EQ(record->rect.right, 310);

  DestroyWindow(parent);
  EXPECT_TRUE(events().peek().empty()) << "never inside DestroyWindow";
  EXPECT_TRUE(browser->is_valid(browser));
  ASSERT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  EXPECT_EQ(events().take(), (std::vector<std::string>{"on_before_close 1"}));
  EXPECT_EQ(client.refs, 0);
  EXPECT_EQ(client.life_span.refs, 0);
  release(host);
  release(browser);
}

TEST_F(NativeBrowserTest, InTheReentrantCloseModeDestroyWindowClosesTheBrowserInsideTheCall) {
  cef_sim::set_close_mode(cef_sim::CloseMode::Reentrant);
  win32_sim::WindowSpec parent_spec;
  parent_spec.rect = {0, 0, 1000, 800};
  HWND parent = win32_sim::create_window(parent_spec);
  TestClient client;
  cef_browser_t* browser = create(client, parent, WS_CHILD | WS_VISIBLE);
  ASSERT_NE(browser, nullptr);
  events().take();

  DestroyWindow(parent);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"on_before_close 1"}));
  EXPECT_FALSE(browser->is_valid(browser));
  EXPECT_EQ(client.refs, 0);
  release(browser);
}

TEST_F(NativeBrowserTest, TopLevelWithStyleZeroStaysInvisibleAndIdsCountFromOne) {
  TestClient first_client;
  TestClient second_client;
  cef_browser_t* first = create(first_client, nullptr, 0);
  cef_browser_t* second = create(second_client, nullptr, WS_VISIBLE);
  auto infos = cef_sim::browsers();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].id, 1);
  EXPECT_EQ(infos[1].id, 2);
  EXPECT_FALSE(infos[0].host_visible);
  EXPECT_TRUE(infos[1].host_visible);
  EXPECT_EQ(win32_sim::window(infos[0].host)->parent, nullptr);

  // The user closes the first; do_close 1 waits for the host window to be destroyed.
  first_client.life_span.do_close_answer = 1;
  cef_sim::user_close_browser_window(first);
  cef_sim::pump(2);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"on_after_created 1", "on_after_created 2", "do_close 1"}));
  EXPECT_TRUE(cef_sim::browsers().at(0).closing);
  DestroyWindow(infos[0].host);
  ASSERT_TRUE(cef_sim::pump_until([&] { return !first->is_valid(first); }));
  EXPECT_EQ(events().take(), (std::vector<std::string>{"on_before_close 1"}));
  release(first);

  // The second is left open at shutdown: destroyed without callbacks.
  cef_sim::allow(Finding::ShutdownWithOpenBrowsers);
  shutdown();
  EXPECT_EQ(cef_sim::ledger().count(Finding::ShutdownWithOpenBrowsers), 1u);
  EXPECT_TRUE(events().take().empty());
  EXPECT_EQ(second_client.refs, 0);
  release(second);
}

TEST_F(NativeBrowserTest, AMessagePostedToAUiWindowSchedulesLoopWork) {
  shutdown();
  cef_sim::reset();
  cef_sim::set_process_arguments({"/opt/app/orbel-sigmo"});
  cef_api_hash(CEF_API_VERSION, 0);
  cef_sim::allow(Finding::EmptyRuntimeSlot);
  TestApp pumped;
  cef_settings_t settings = default_settings();
  settings.external_message_pump = 1;
  ASSERT_EQ(initialize(pumped, settings), 1);
  TestClient client;
  cef_browser_t* browser = create(client, nullptr, 0);
  HWND host = cef_sim::browsers().at(0).host;
  int before = pumped.handler.pump_requests.load();
  std::thread poster([&] { EXPECT_TRUE(PostMessageW(host, 0x400, 0, 0)); });
  poster.join();
  EXPECT_EQ(pumped.handler.pump_requests.load(), before + 1);
  cef_browser_host_t* h = browser->get_host(browser);
  EXPECT_EQ(h->try_close_browser(h), 1);
  ASSERT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  release(h);
  release(browser);
  shutdown(); // before `pumped` goes
}

} // namespace
} // namespace cef_test
