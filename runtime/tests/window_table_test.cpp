// The window table's lookups and the web-view entry methods on both kinds of web view, through
// the simulated engine and Windows model.
#include "engine_fixture.h"
#include "window_fixture.h"
#include "window_loop.h"

#include "runtime/cef_impl/window_requests.h"
#include "runtime/cef_impl/window_table.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

namespace runtime {
namespace {

using testing_support::add_browser_view;
using testing_support::add_child_browser;
using testing_support::EngineTest;
using testing_support::LoopScript;
using testing_support::open_views_window;
using testing_support::run_loop_script;
using testing_support::webview;
using testing_support::window_exists;

// Runs each test body as the single script of a UI loop, on a runtime built from the fixture's
// start arguments.
class WindowTableTest : public EngineTest {
protected:
  void run(std::function<void(const UiDispatchHandle&)> body) {
    std::vector<std::string> log;
    run_loop_script(init_cef_runtime(start_args()), LoopScript{std::move(body)}, log);
  }
};

// Ends the run: every window is destroyed and the loop ends with the last.
void destroy_all(const UiDispatchHandle& handle) {
  // The ids are copied out first so that the destroy requests are applied with no read held, since
  // destroying a window changes the table.
  std::vector<std::uint32_t> ids = handle.state.windows.with_read([](const WindowTable& table) {
    std::vector<std::uint32_t> all;
    for (const auto& [id, entry] : table) {
      all.push_back(id);
    }
    return all;
  });
  for (std::uint32_t id : ids) {
    apply_window_request(handle.state, id, WindowRequest{WindowRequest::Destroy{}});
  }
  // Waits until the table is empty, so the loop's run ends with the last window.
  EXPECT_TRUE(cef_sim::pump_until([&] { return window_table_empty(handle.state); }));
}

TEST_F(WindowTableTest, LookupsByIdAndByBrowserAnswerCopiesWithTheirOwnReferences) {
  run([](const UiDispatchHandle& handle) {
    const SharedRuntimeState& state = handle.state;
    const std::uint32_t first = open_views_window(state, "first");
    const std::uint32_t view = add_browser_view(state, first, "view");
    const std::uint32_t second = open_views_window(state, "second");
    const std::uint32_t child = add_child_browser(state, second, "child", {0, 0, 50, 50});

    // Both browser ids must be positive, because 0 marks a browser not yet recorded and would
    // never be found.
    const std::int32_t view_browser = webview(state, first, view).browser_id();
    const std::int32_t child_browser = webview(state, second, child).browser_id();
    ASSERT_GT(view_browser, 0);
    ASSERT_GT(child_browser, 0);

    // The search runs across every window: the child browser's id leads to the second window and
    // its entry labelled "child".
    auto found = find_webview_by_browser_id(state, child_browser);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->window_id, second);
    EXPECT_EQ(found->webview.label, "child");
    EXPECT_EQ(find_webview_by_browser_id(state, view_browser)->window_id, first);

    // A browser view whose browser is not recorded yet holds 0 and is passed by.
    state.windows.with_read([&](const WindowTable& table) {
      // Only a table read is taken, yet the id is changed, because the browser id cell has its own
      // write access.
      find_window(table, first)
          ->find_webview(view)
          ->browser_id_cell.with_write([](std::int32_t& id) { id = 0; });
    });
    // With its cell at 0, the browser view is passed by, so its old id now finds nothing.
    EXPECT_FALSE(find_webview_by_browser_id(state, view_browser).has_value());

    // A window without that web view answers like a missing window.
    EXPECT_FALSE(read_webview_entry(state, first, child).has_value());
    // 999 names no window at all, and the answer is the same empty one as for a window lacking the
    // web view.
    EXPECT_FALSE(read_webview_entry(state, 999, child).has_value());

    // A copy keeps its browser after its window's entry is gone.
    WebviewEntry copy = webview(state, second, child);
    destroy_all(handle);
    // The copy was taken before the table emptied, and it still reports the child's browser id.
    EXPECT_EQ(copy.browser_id(), child_browser);
  });
}

// Three reader threads look up one browser by id while the UI thread keeps adding and removing
// other entries.
TEST_F(WindowTableTest, ReadersOnOtherThreadsWhileTheUiThreadWrites) {
  run([](const UiDispatchHandle& handle) {
    const SharedRuntimeState& state = handle.state;
    const std::uint32_t id = open_views_window(state, "main");
    const std::int32_t browser =
        webview(state, id, add_child_browser(state, id, "c", {})).browser_id();
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
      // Each reader captures its own copy of state; stop and found are shared by reference.
      readers.emplace_back([&, state] {
        while (!stop.load()) {
          // A hit counts only when it resolves to the window that owns the browser.
          if (auto hit = find_webview_by_browser_id(state, browser); hit && hit->window_id == id) {
            found.fetch_add(1);
          }
        }
      });
    }
    // Writers go first: each write waits until the readers got through a few times.
    for (std::uint32_t round = 0; round < 200; ++round) {
      // Each round waits until the readers have found the browser three more times, so reads and
      // writes interleave over all 200 rounds.
      const int before = found.load();
      while (found.load() < before + 3) {
        std::this_thread::yield();
      }
      state.windows.with_write([&](WindowTable& table) {
        // Round r removes the entry round r - 1 added (999 + r), so at most one extra entry exists
        // at a time; in round 0 nothing has key 999 and the erase does nothing.
        table.erase(999 + round);
        WindowEntry extra;
        extra.label = "extra";
        table.emplace(1000 + round, std::move(extra));
      });
    }
    stop.store(true);
    for (std::thread& reader : readers) {
      reader.join();
    }
    // The last round added 1199, which no engine window backs, so it is removed by hand before
    // destroy_all sends its requests.
    state.windows.with_write([](WindowTable& table) { table.erase(1199); });
    EXPECT_GT(found.load(), 0);
    destroy_all(handle);
  });
}

// Both kinds of web view speak device-independent pixels through `bounds`/`set_bounds` and
// device pixels through `physical_bounds`, each converted exactly once.
struct ScaleCase {
  // The display or window scale factor under test.
  double scale;
  // Bounds in device-independent pixels, as given to set_bounds and expected back from bounds.
  cef_rect_t dip;
  // The same bounds in device pixels, as physical_bounds must report them.
  PhysicalRect physical;
};

class EntryMethods : public WindowTableTest, public testing::WithParamInterface<ScaleCase> {};

TEST_P(EntryMethods, BrowserView) {
  const ScaleCase& c = GetParam();
  // A single display with the case's scale is set before the run, so the browser view opened
  // inside it reports that scale.
  cef_sim::set_displays({cef_sim::DisplaySpec{
      {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, static_cast<float>(c.scale), true}});
  run([&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    const std::uint32_t other = open_views_window(handle.state, "other");
    WebviewEntry view = webview(handle.state, id, add_browser_view(handle.state, id, "view"));
    EXPECT_DOUBLE_EQ(view.scale_factor(), c.scale);
    view.set_bounds(c.dip);
    const cef_rect_t back = view.bounds();
    EXPECT_EQ((std::vector<int>{back.x, back.y, back.width, back.height}),
              (std::vector<int>{c.dip.x, c.dip.y, c.dip.width, c.dip.height}));
    EXPECT_EQ(view.physical_bounds(), c.physical);

    view.set_visible(false);
    // The engine's own view is asked, so the hidden state is checked where it lands rather than on
    // the entry.
    cef_view_t* as_view = &std::get<BrowserView>(view.kind).view.get()->base;
    EXPECT_EQ(call_method(as_view, &cef_view_t::is_visible), 0);
    view.set_background_color(0xFF102030);
    // The call log is cleared after the colour change, so only reparent and destroy are checked
    // for Win32 calls.
    win32_sim::clear_calls();
    EngineRef<cef_window_t> target = handle.state.windows.with_read(
        [&](const WindowTable& t) { return find_window(t, other)->cef_window(); });
    view.reparent(target.get());
    view.destroy();
    EXPECT_TRUE(win32_sim::calls().empty()) << "a browser view has no host window to touch";
    destroy_all(handle);
  });
}

TEST_P(EntryMethods, ChildBrowser) {
  const ScaleCase& c = GetParam();
  run([&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    const std::uint32_t other = open_views_window(handle.state, "other");
    WebviewEntry child =
        webview(handle.state, id, add_child_browser(handle.state, id, "child", {0, 0, 10, 10}));
    // The newest browser in the engine's list is the child just added, and its host window carries
    // the DPI.
    const HWND host = cef_sim::browsers().back().host;
    // A DPI of 96 times the scale gives that scale back: 96 * 1.5 = 144.
    win32_sim::set_window_dpi(host, static_cast<UINT>(96 * c.scale));
    EXPECT_DOUBLE_EQ(child.scale_factor(), c.scale);

    // Cleared here so that only the placement done by set_bounds is recorded.
    win32_sim::clear_calls();
    child.set_bounds(c.dip);
    std::vector<win32_sim::CallRecord> placed;
    for (const auto& call : win32_sim::calls()) {
      if (call.api == win32_sim::Api::SetWindowPos) {
        placed.push_back(call);
      }
    }
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].window, host);
    // The first two recorded arguments are skipped; the rest must be the physical rect followed by
    // a fixed flag value.
    EXPECT_EQ((std::vector<std::intptr_t>(placed[0].args.begin() + 2, placed[0].args.end())),
              (std::vector<std::intptr_t>{c.physical.x, c.physical.y, c.physical.width,
                                          c.physical.height, 0x4014}));
    EXPECT_EQ(child.physical_bounds(), c.physical) << "already physical: not scaled again";
    const cef_rect_t back = child.bounds();
    EXPECT_EQ((std::vector<int>{back.x, back.y, back.width, back.height}),
              (std::vector<int>{c.dip.x, c.dip.y, c.dip.width, c.dip.height}));

    child.set_visible(false);
    // For a child browser, visibility is the WS_VISIBLE style bit of its host window.
    EXPECT_EQ(win32_sim::window(host)->style & WS_VISIBLE, 0u);
    child.set_visible(true);
    EXPECT_NE(win32_sim::window(host)->style & WS_VISIBLE, 0u);

    EngineRef<cef_window_t> target = handle.state.windows.with_read(
        [&](const WindowTable& t) { return find_window(t, other)->cef_window(); });
    child.reparent(target.get());
    // Reparenting moves the host window under the other window's native handle.
    EXPECT_EQ(win32_sim::window(host)->parent,
              call_method(target.get(), &cef_window_t::get_window_handle));
    child.destroy();
    // Destroying the entry destroys its host window in the Windows model.
    EXPECT_FALSE(win32_sim::window(host).has_value());
    // The engine ends the browser whose host window went.
    EXPECT_TRUE(cef_sim::pump_until([] { return !cef_sim::browsers().back().valid; }));
    destroy_all(handle);
  });
}

// Each case runs both tests; the third one checks rounding, where 101 * 1.5 = 151.5 becomes 152
// and 33 * 1.5 = 49.5 becomes 50.
INSTANTIATE_TEST_SUITE_P(Scales, EntryMethods,
                         testing::Values(ScaleCase{1.0, {10, 20, 300, 200}, {10, 20, 300, 200}},
                                         ScaleCase{1.5, {10, 20, 300, 200}, {15, 30, 450, 300}},
                                         // Halves round away from zero: 4.5 -> 5, 7.5 -> 8.
                                         ScaleCase{1.5, {3, 5, 101, 33}, {5, 8, 152, 50}}));

} // namespace
} // namespace runtime
