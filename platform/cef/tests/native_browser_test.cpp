// Native browsers (no Views window) through the C API: child and top-level host windows, the
// close that Win32 starts, and loop work for messages posted to a UI window.
#include "views_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

namespace cef_test {
namespace {

using cef_sim::Finding;

class NativeBrowserTest : public ViewsTest {};

// Fixture-only subclass: it adds nothing to ViewsTest and just gives these tests their own name.
TEST_F(NativeBrowserTest, AChildHostDestroyedThroughWin32ClosesTheBrowserLater) {
  win32_sim::WindowSpec parent_spec;
  parent_spec.rect = {0, 0, 1000, 800};
  HWND parent = win32_sim::create_window(parent_spec);
  TestClient client;
  // A null parent would make a top-level host; here the host is a child of the 1000x800 parent
  // window.
  cef_browser_t* browser = create_native_browser(client, parent, WS_CHILD | WS_VISIBLE);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->get_identifier(browser), 1);
  EXPECT_EQ(events().take(), (std::vector<std::string>{"on_after_created 1"}));
  cef_browser_host_t* host = browser->get_host(browser);
  HWND hwnd = host->get_window_handle(host);
  auto record = win32_sim::window(hwnd);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->parent, parent);
  // The host's rect is expected to run from 10 to 310 inside the parent, a width of 300.
  EXPECT_EQ(record->rect.left, 10);
  EXPECT_EQ(record->rect.right, 310);

  // Destroying the parent takes the child host with it. In the default close mode no callback may
  // fire inside this call: the event log stays empty and the browser stays valid until loop work
  // runs.
  DestroyWindow(parent);
  EXPECT_TRUE(events().peek().empty()) << "never inside DestroyWindow";
  EXPECT_TRUE(browser->is_valid(browser));
  ASSERT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  EXPECT_EQ(events().take(), (std::vector<std::string>{"on_before_close 1"}));
  // Once on_before_close has run, every reference the runtime took on the client and on its
  // life-span handler must have been given back.
  EXPECT_EQ(client.refs, 0);
  EXPECT_EQ(client.life_span.refs, 0);
  // The test still owns the host and browser references it was handed, so it drops them only after
  // the close.
  release(host);
  release(browser);
}

TEST_F(NativeBrowserTest, InTheReentrantCloseModeDestroyWindowClosesTheBrowserInsideTheCall) {
  // The mode is set before any window exists, so that this parent's destruction closes the browser
  // inside DestroyWindow itself.
  cef_sim::set_close_mode(cef_sim::CloseMode::Reentrant);
  win32_sim::WindowSpec parent_spec;
  parent_spec.rect = {0, 0, 1000, 800};
  HWND parent = win32_sim::create_window(parent_spec);
  TestClient client;
  cef_browser_t* browser = create_native_browser(client, parent, WS_CHILD | WS_VISIBLE);
  ASSERT_NE(browser, nullptr);
  // Discards on_after_created so that the next take holds only what DestroyWindow produced.
  events().take();

  DestroyWindow(parent);
  // Nothing is pumped in between, so on_before_close must already be logged when DestroyWindow
  // returns.
  EXPECT_EQ(events().take(), (std::vector<std::string>{"on_before_close 1"}));
  EXPECT_FALSE(browser->is_valid(browser));
  EXPECT_EQ(client.refs, 0);
  release(browser);
}

TEST_F(NativeBrowserTest, TopLevelWithStyleZeroStaysInvisibleAndIdsCountFromOne) {
  TestClient first_client;
  TestClient second_client;
  // With no parent the host is top-level; style 0 leaves it hidden, while WS_VISIBLE shows the
  // second. Ids are 1 and 2 in creation order.
  cef_browser_t* first = create_native_browser(first_client, nullptr, 0);
  cef_browser_t* second = create_native_browser(second_client, nullptr, WS_VISIBLE);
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
  // Two pumps deliver do_close. Its answer of 1 leaves the browser marked closing but still valid.
  cef_sim::pump(2);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{"on_after_created 1", "on_after_created 2", "do_close 1"}));
  EXPECT_TRUE(cef_sim::browsers().at(0).closing);
  // Only destroying the host window lets the first browser's close finish.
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
  // Restarts the runtime with external_message_pump set, so that loop work is requested through
  // the app's handler and counted in pump_requests.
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
  cef_browser_t* browser = create_native_browser(client, nullptr, 0);
  HWND host = cef_sim::browsers().at(0).host;
  int before = pumped.handler.pump_requests.load();
  // The message is posted from another thread and joined before the check. Exactly one extra pump
  // request must follow the post to the hidden host.
  std::thread poster([&] { EXPECT_TRUE(PostMessageW(host, 0x400, 0, 0)); });
  poster.join();
  EXPECT_EQ(pumped.handler.pump_requests.load(), before + 1);
  cef_browser_host_t* h = browser->get_host(browser);
  // try_close_browser answers 1 here; the close then completes through the loop.
  EXPECT_EQ(h->try_close_browser(h), 1);
  ASSERT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  release(h);
  release(browser);
  shutdown(); // before `pumped` goes
}

} // namespace
} // namespace cef_test
