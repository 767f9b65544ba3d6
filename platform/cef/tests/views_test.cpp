// Views windows with browser views through the C API as the runtime drives them: creation,
// layout at each scale, the close handshake in both modes, logged geometry, unload handlers and
// misuse.
#include "views_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

namespace cef_test {
namespace {

using cef_sim::Finding;

// Helpers that create a window and a browser view the way the runtime does, each handing over
// references with give().
class WindowTest : public ViewsTest {
protected:
  // EXPECT rather than ASSERT, so a null window is returned and the test carries on to its own
  // checks.
  cef_window_t* make_window(TestWindowDelegate& delegate) {
    cef_window_t* window = cef_window_create_top_level(delegate.give());
    EXPECT_NE(window, nullptr);
    return window;
  }
  // The client and delegate each get a reference through give(); the returned view holds one
  // reference the test must release.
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

// Four queries run in order inside cef_window_create_top_level; the window starts hidden at the
// delegate's 100,100 800x600.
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
  // Shutdown with the window still open records one ShutdownWithOpenBrowsers finding and only then
  // drops the engine's reference on the delegate.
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
  // Centred in the default 1920x1040 work area: (1920 - 800) / 2 = 560 and (1040 - 600) / 2 = 220.
  EXPECT_EQ(rect_text(info.bounds), "560,220,800,600");
  EXPECT_TRUE(info.frameless);
  // Frameless: the client area is the whole window and the Win32 style carries WS_POPUP.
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
  // One primary display, 1920x1080 with a 1920x1040 work area, at the parameter's scale.
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, scale, true}});
  TestWindowDelegate delegate;
  TestBrowserViewDelegate view_delegate;
  TestClient client;
  cef_window_t* window = make_window(delegate);
  cef_browser_view_t* view = make_view(client, view_delegate);
  ASSERT_NE(view, nullptr);
  events().take();
  add(window, view);
  // Adding the view logs, inside the call, the view's parent and window changes, then layout at
  // 784x561 inside the 800x600 window, then the browser's creation callbacks with id 1.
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
  // DIPs to pixels, rounded to nearest: at 1.5, 784 gives 1176 and 561 gives 841.5, rounded to
  // 842.
  auto px = [scale](int dip) { return static_cast<int>(std::lround(dip * scale)); };
  EXPECT_EQ(host_record->rect.right, px(784));
  EXPECT_EQ(host_record->rect.bottom, px(561));
  // The window's own rect is scaled the same way: at 2.0, left 100 becomes 200 and the width 800
  // becomes 1600.
  EXPECT_EQ(window_record->window_rect.left, px(100));
  EXPECT_EQ(window_record->window_rect.right - window_record->window_rect.left, px(800));

  cef_size_t larger{900, 700};
  // 900x700 lays the view out at 884x661, the same 16 and 39 less than the window as at 800x600.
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

  // Only can_close runs inside the call; the rest waits for pumping.
  window->close(window);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"can_close"}));
  window->close(window);
  EXPECT_TRUE(events().take().empty()) << "a closing window ignores close";
  // The queued steps run in order: the window closing, the browser closing, the view losing its
  // browser, the window destroyed.
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"on_window_closing", "on_before_close 1",
                                      "on_browser_destroyed 1", "on_window_destroyed"}));
  // Both Win32 windows are gone, the window reports no handle, and every reference the engine was
  // given is back at 0.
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
  // Reentrant: the whole sequence runs inside close, so nothing needs pumping and the window is
  // closed on return.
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
  // Both logs are cleared so the calls below are the only ones examined.
  cef_sim::clear_calls();
  win32_sim::clear_calls();

  cef_size_t size{640, 480};
  cef_point_t position{30, 40};
  cef_rect_t bounds{50, 60, 700, 500};
  view->set_size(view, &size);
  view->set_position(view, &position);
  // A Win32 call between two geometry calls, used below to check ordering across the two logs.
  EXPECT_NE(GetParent(hwnd), hwnd);
  view->set_bounds(view, &bounds);
  window->center_window(window, &size);
  EngineString title("Wendra – tab");
  window->set_title(window, title.get());

  std::vector<cef_sim::Call> geometry;
  std::vector<std::pair<std::string, std::string>> logged;
  for (const auto& call : cef_sim::calls("cef_window_t::")) {
    // "::set_" also takes in set_title, which is why five calls match and the title appears in the
    // list.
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
  // Keeps the sequence of the last GetParent record; with none it stays 0 and the first ordering
  // check fails.
  for (const auto& record : win32_sim::calls()) {
    if (record.api == win32_sim::Api::GetParent) {
      get_parent = record.sequence;
    }
  }
  ASSERT_EQ(geometry.size(), 5u);
  // set_position (index 1) must come before GetParent, and set_bounds (index 2) after it.
  EXPECT_LT(geometry[1].sequence, get_parent);
  EXPECT_LT(get_parent, geometry[2].sequence);
  window->close(window);
  cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; });
  release(window);
}

// Shutdown drops the view delegate's references while the test still holds the view; releasing the
// view afterwards brings the client's count to 0.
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
  // With records dropped, the first window's record is gone, so index 0 is the second window and
  // it is open.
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
  // The same tag the delegate's activation entry uses: the address modulo 100000.
  std::string a = std::to_string(reinterpret_cast<std::uintptr_t>(first_delegate.get()) % 100000);
  std::string b = std::to_string(reinterpret_cast<std::uintptr_t>(second_delegate.get()) % 100000);

  // A second show and bounds equal to the initial 100,100,800,600 change nothing, so only the
  // first activation is logged.
  first->show(first);
  first->show(first);
  cef_rect_t same{100, 100, 800, 600};
  first->base.base.set_bounds(&first->base.base, &same);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"activation " + a + " 1"}));
  cef_rect_t moved{10, 20, 800, 600};
  first->base.base.set_bounds(&first->base.base, &moved);
  second->show(second);
  // Showing the second window deactivates the first before activating itself.
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"bounds 10,20,800,600", "activation " + a + " 0",
                                      "activation " + b + " 1"}));
  second->maximize(second);
  // Maximize fills the work area; fullscreen fills the whole 1920x1080 display between its two
  // transition entries.
  EXPECT_EQ(events().take(), (std::vector<std::string>{"bounds 0,0,1920,1040"}));
  second->set_fullscreen(second, 1);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"fullscreen transition 0", "bounds 0,0,1920,1080",
                                      "fullscreen transition 1"}));
  second->restore(second);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"bounds 100,100,800,600"}));

  // From here view callbacks are posted, so minimize's deactivation only arrives on pump.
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
  // Width 100 is raised to the 400 minimum, while a maximum height of 0 leaves the 5000 asked for,
  // as the expected bounds show.
  cef_sim::user_resize(window, 100, 5000);
  cef_sim::user_close(window);
  EXPECT_TRUE(events().peek().empty()) << "user actions are posted";
  cef_sim::pump();
  // can_close answers 0, so the window is not closing.
  EXPECT_EQ(events().take(), (std::vector<std::string>{"bounds 100,100,400,5000", "can_close"}));
  EXPECT_FALSE(cef_sim::windows().at(0).closing);
  // With resizing refused, the next resize logs no bounds.
  delegate.can_resize_answer = 0;
  cef_sim::user_resize(window, 500, 500);
  cef_sim::pump();
  EXPECT_TRUE(events().take().empty());
  delegate.can_close_answer = 1;
  // Once can_close answers 1, the same user action closes the window.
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
  // The browser gets an unload handler, so closing has to run it first.
  cef_sim::set_unload_handler(browser, true);
  events().take();

  // 0: the close is pending on the handler and nothing is logged inside the call.
  EXPECT_EQ(host->try_close_browser(host), 0);
  EXPECT_TRUE(events().peek().empty());
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  auto seen = events().take();
  ASSERT_FALSE(seen.empty());
  // After the handler, the window is asked can_close before the close proceeds.
  EXPECT_EQ(seen.front(), "can_close");
  // Once closed, try_close_browser answers 1; the browser is invalid and hands out no main frame.
  EXPECT_EQ(host->try_close_browser(host), 1) << "closed";
  EXPECT_FALSE(browser->is_valid(browser));
  EXPECT_EQ(browser->get_main_frame(browser), nullptr);
  // host and browser came from getters, so each carries a reference the test releases.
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
  // With the third argument set, the handler runs but the close is called off, as the checks below
  // show.
  cef_sim::set_unload_handler(browser, true, true);
  events().take();

  EXPECT_EQ(host->try_close_browser(host), 0);
  // Waits until the handler has been logged as called, then pumps four more times to give any
  // follow-up a chance to show.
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
  // A null delegate yields no window and one BadArgument finding.
  EXPECT_EQ(cef_window_create_top_level(nullptr), nullptr);
  cef_sim::fail_window_create();
  // A failed create also yields null and releases the delegate's given reference, without a
  // BadArgument finding.
  EXPECT_EQ(cef_window_create_top_level(delegate.give()), nullptr);
  EXPECT_EQ(delegate.refs, 0);
  view_delegate.style = static_cast<cef_runtime_style_t>(3);
  cef_window_t* window = make_window(delegate);
  cef_browser_view_t* view = make_view(client, view_delegate);
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 2u) << "null delegate, style 3";
  add(window, view);
  // The invalid style 3 was recorded, and the browser is created with style 0.
  EXPECT_EQ(cef_sim::browsers().at(0).runtime_style, 0);
  add(window, view); // already has a parent: its reference comes back
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 3u);
  // A null child is a fourth BadArgument.
  window->base.add_child_view(&window->base, nullptr);
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 4u);

  cef_sim::allow(Finding::WrongThread);
  // show from a thread other than the UI thread is recorded as WrongThread.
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

} // namespace
} // namespace cef_test
