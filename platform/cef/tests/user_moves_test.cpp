// The user's own moves and resizes of a browser's window, reported by the backend: the Views
// window the browser is shown in asks its delegate, a native top-level browser's own host window
// just moves, and a child browser's window is its parent's to move.
#include "views_fixture.h"

#include <optional>

namespace cef_test {
namespace {

// One user action and what each kind of browser window should end with after it: first and second
// are x,y for a move or width,height for a resize, views_bounds is x,y,width,height and host_rect
// is left, top, right, bottom.
struct UserPlacement {
  bool resize; // else a move
  int first;   // x or width
  int second;  // y or height
  cef_rect_t views_bounds;
  std::vector<std::string> views_calls; // the delegates hear of changes only
  // The native host starts at create_native_browser's 10,20 300x200, so a move to 30,40 gives
  // 30,40,330,240 and a resize to 100x700 gives right 130, bottom 740, with no minimum applied.
  RECT host_rect;
};

// Applied in order: each starts where the one before left the window.
const UserPlacement user_placements[] = {
    {false, 30, 40, {30, 40, 800, 600}, {"bounds 30,40,800,600"}, {30, 40, 330, 240}},
    {true,
     100,
     700,
     {30, 40, 400, 700},
     {"view on_layout_changed 0,0,384,661", "bounds 30,40,400,700"},
     {30, 40, 130, 740}},                                        // Views: the minimum width
    {false, 30, 40, {30, 40, 400, 700}, {}, {30, 40, 130, 740}}, // where it is already
};

// Dispatches on step.resize so both tests replay the same table against their own kind of window.
void user_place_browser_window(cef_browser_t* browser, const UserPlacement& step) {
  if (step.resize) {
    cef_sim::user_resize_browser_window(browser, step.first, step.second);
  } else {
    cef_sim::user_move_browser_window(browser, step.first, step.second);
  }
}

// Snapshot of the first registered browser's host window, or nullopt once the simulated Win32
// layer no longer has it; at(0) throws when no browser is registered.
std::optional<RECT> host_rect_of_first_browser() {
  std::optional<win32_sim::WindowSnapshot> host = win32_sim::window(cef_sim::browsers().at(0).host);
  return host ? std::optional<RECT>(host->rect) : std::nullopt;
}

class UserMoveTest : public ViewsTest {};

TEST_F(UserMoveTest, TheViewsWindowOfABrowserMovesAsItsDelegateAllows) {
  TestWindowDelegate delegate;
  // The 400 minimum width is why the table's resize to 100x700 ends at 400x700, with the view laid
  // out at 384x661.
  delegate.minimum = {400, 300};
  TestBrowserViewDelegate view_delegate;
  TestClient client;
  cef_window_t* window = cef_window_create_top_level(delegate.give());
  EngineString url("http://wendra.localhost/index.html");
  cef_browser_settings_t settings{};
  settings.size = sizeof settings;
  cef_browser_view_t* view = cef_browser_view_create(client.give(), url.get(), &settings, nullptr,
                                                     nullptr, view_delegate.give());
  // The window takes a reference of its own, as WindowTest::add does; the creation reference is
  // released at the end.
  view->base.base.add_ref(&view->base.base);
  window->base.add_child_view(&window->base, reinterpret_cast<cef_view_t*>(view));
  cef_browser_t* browser = view->get_browser(view);
  // Drops the creation entries so each step's comparison sees only that step.
  events().take();

  for (const UserPlacement& step : user_placements) {
    user_place_browser_window(browser, step);
    EXPECT_TRUE(events().peek().empty()) << "reported, then handled on the UI thread";
    cef_sim::pump();
    const cef_rect_t& bounds = step.views_bounds;
    EXPECT_EQ(events().take(), step.views_calls) << step.first << "," << step.second;
    EXPECT_EQ(rect_text(cef_sim::windows().at(0).bounds), rect_text(bounds));
  }

  // With resizing refused, a 900x900 resize logs nothing and leaves the window where the table's
  // last step put it.
  delegate.can_resize_answer = 0;
  cef_sim::user_resize_browser_window(browser, 900, 900);
  cef_sim::pump();
  EXPECT_TRUE(events().take().empty()) << "the delegate refused the resize";
  EXPECT_EQ(rect_text(cef_sim::windows().at(0).bounds), rect_text(user_placements[2].views_bounds));

  window->close(window);
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  // Sent after the window closed; the bounds checked are still the last table step's.
  cef_sim::user_move_browser_window(browser, 0, 0);
  cef_sim::pump();
  EXPECT_EQ(rect_text(cef_sim::windows().at(0).bounds), rect_text(user_placements[2].views_bounds))
      << "a closed browser's window stays put";
  release(browser);
  release(view);
  release(window);
}

TEST_F(UserMoveTest, ANativeTopLevelBrowserMovesItsOwnWindowAndAChildBrowserStays) {
  TestClient client;
  // Null parent: a top-level window of its own at 10,20, 300x200.
  cef_browser_t* browser = create_native_browser(client, nullptr, WS_VISIBLE);
  ASSERT_NE(browser, nullptr);
  events().take();

  for (const UserPlacement& step : user_placements) {
    user_place_browser_window(browser, step);
    cef_sim::pump();
    EXPECT_TRUE(events().take().empty()) << "no handler hears of its own window's move";
    std::optional<RECT> rect = host_rect_of_first_browser();
    ASSERT_TRUE(rect);
    EXPECT_EQ(std::vector<LONG>({rect->left, rect->top, rect->right, rect->bottom}),
              std::vector<LONG>({step.host_rect.left, step.host_rect.top, step.host_rect.right,
                                 step.host_rect.bottom}));
  }
  EXPECT_TRUE(cef_sim::browsers().at(0).host_visible);

  cef_sim::user_close_browser_window(browser);
  ASSERT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  // With do_close answering its default 0, the close goes ahead and both life-span calls arrive.
  EXPECT_EQ(events().take(), (std::vector<std::string>{"do_close 1", "on_before_close 1"}));
  release(browser);

  win32_sim::WindowSpec parent_spec;
  parent_spec.rect = {0, 0, 1000, 800};
  HWND parent = win32_sim::create_window(parent_spec);
  TestClient child_client;
  cef_browser_t* child = create_native_browser(child_client, parent, WS_CHILD | WS_VISIBLE);
  ASSERT_NE(child, nullptr);
  cef_sim::user_move_browser_window(child, 500, 500);
  cef_sim::user_resize_browser_window(child, 50, 50);
  cef_sim::pump();
  std::optional<win32_sim::WindowSnapshot> host = win32_sim::window(cef_sim::browsers().at(1).host);
  ASSERT_TRUE(host);
  // The child keeps its created 10,20 300x200 (right 310, bottom 220) after both user actions.
  EXPECT_EQ(
      std::vector<LONG>({host->rect.left, host->rect.top, host->rect.right, host->rect.bottom}),
      std::vector<LONG>({10, 20, 310, 220}));
  // Destroying the parent ends the child browser; the wait fails the test if it never becomes
  // invalid.
  DestroyWindow(parent);
  ASSERT_TRUE(cef_sim::pump_until([&] { return !child->is_valid(child); }));
  release(child);
}

} // namespace
} // namespace cef_test
