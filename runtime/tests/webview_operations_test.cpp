// Web-view operations through `apply_webview_request` on the UI thread, on windows made the way
// the framework asks for them: answers for missing targets, page operations on both kinds of web
// view, closing and moving web views under both of the engine's close modes. Every test ends
// with an empty ledger (the fixture's tear-down).
#include "webview_ops_fixture.h"
#include "window_fixture.h"

#include "runtime/cef_impl/window_requests.h"
#include "runtime/cef_impl/window_table.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>

namespace runtime {
namespace {

using testing::Contains;
using testing::Not;
using testing_support::add_child;
using testing_support::app_window;
using testing_support::apply;
using testing_support::ask;
using testing_support::browser_of;
using testing_support::kFailedToSend;
using testing_support::kStartPage;
using testing_support::page_loaded;
using testing_support::post_exit;
using testing_support::WebviewOpsTest;
using testing_support::window_exists;
using Request = WebviewRequest;

// Logical start bounds for every child web view made in these tests.
const wendra::Rect kChildBounds{wendra::LogicalPosition{10, 20}, wendra::LogicalSize{300, 200}};

// Scans the simulator's browsers for `id`. When none matches, it records a non-fatal failure and
// returns a default-constructed record, so `pump_until` predicates that read it see default
// fields.
cef_sim::BrowserInfo browser_info(int id) {
  for (const cef_sim::BrowserInfo& info : cef_sim::browsers()) {
    if (info.id == id) {
      return info;
    }
  }
  ADD_FAILURE() << "no browser " << id;
  return {};
}

// The engine's identifier for `browser`, used to find it again in `cef_sim::browsers()`.
int id_of(const EngineRef<cef_browser_t>& browser) {
  return call_method(browser.get(), &cef_browser_t::get_identifier);
}

// Web-view ids in the order of the window's list, read under the table's read lock; the list is
// empty if the window is missing.
std::vector<std::uint32_t> webview_ids(const SharedRuntimeState& state, std::uint32_t window_id) {
  return state.windows.with_read([&](const WindowTable& table) {
    std::vector<std::uint32_t> ids;
    if (const WindowEntry* window = find_window(table, window_id)) {
      for (const WebviewEntry& webview : window->webviews) {
        ids.push_back(webview.webview_id);
      }
    }
    return ids;
  });
}

// True when the window's listener registry holds a key for `webview_id`; it reads under the
// table's read lock and then the registry's own lock, and returns false for a missing window.
bool has_listener_map(const SharedRuntimeState& state, std::uint32_t window_id,
                      std::uint32_t webview_id) {
  return state.windows.with_read([&](const WindowTable& table) {
    const WindowEntry* window = find_window(table, window_id);
    return window != nullptr &&
           window->webview_listeners.with_lock(
               [&](WebviewListenerRegistry& registry) { return registry.count(webview_id) != 0; });
  });
}

// `find_window` is dereferenced without a check, so the window must exist.
HWND native_window(const SharedRuntimeState& state, std::uint32_t window_id) {
  EngineRef<cef_window_t> window = state.windows.with_read(
      [&](const WindowTable& table) { return find_window(table, window_id)->cef_window(); });
  return call_method(window.get(), &cef_window_t::get_window_handle);
}

// The window events the application heard before it was asked to exit, focus changes left out.
std::vector<std::string> before_exit(const std::vector<std::string>& log) {
  // Events from the first "ExitAsked" onward are dropped, and so is every event containing "
  // Focus".
  std::vector<std::string> heard;
  for (const std::string& event : log) {
    if (event == "ExitAsked") {
      break;
    }
    if (event.find(" Focus") == std::string::npos) {
      heard.push_back(event);
    }
  }
  return heard;
}

// ---- missing targets ----

TEST_F(WebviewOpsTest, MissingWindowOrWebviewAnswersFailedToSendAndDropsPayloadsUncalled) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    struct Target {
      std::uint32_t window_id;
      std::uint32_t webview_id;
    };
    // Two missing targets: an unknown window paired with a real web-view id, and the real window
    // paired with unknown web view 999.
    for (const Target t : {Target{4242, created.webview->dispatcher.webview_id}, Target{created.window_id, 999}}) {
      SCOPED_TRACE(testing::Message() << t.window_id << "/" << t.webview_id);
      // Every answer must be present and carry the failed-to-send error, not a value.
      auto expect_failed = [&](const auto& answer) {
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error(), kFailedToSend);
      };
      const std::uint32_t w = t.window_id;
      const std::uint32_t v = t.webview_id;
      expect_failed(ask<bool>(handle, w, v, [](auto r) { return Request::CanHistoryBack{r}; }));
      expect_failed(ask<bool>(handle, w, v, [](auto r) { return Request::CanHistoryForward{r}; }));
      expect_failed(ask<std::string>(handle, w, v, [](auto r) { return Request::CurrentUrl{r}; }));
      expect_failed(ask<std::optional<std::string>>(
          handle, w, v, [](auto r) { return Request::NativeTargetId{r}; }));
      expect_failed(
          ask<wendra::Rect>(handle, w, v, [](auto r) { return Request::WebviewBounds{r}; }));
      expect_failed(ask<wendra::PhysicalPosition>(
          handle, w, v, [](auto r) { return Request::WebviewPosition{r}; }));
      expect_failed(
          ask<wendra::PhysicalSize>(handle, w, v, [](auto r) { return Request::WebviewSize{r}; }));
      // Even a move into the window that exists fails here, because the web view it names is not
      // found.
      expect_failed(ask<void>(handle, w, v, [&](auto r) {
        return Request::Reparent{created.window_id, r};
      }));

      // Payloads that never reach a web view are released uncalled.
      auto token = std::make_shared<int>(0);
      bool called = false;
      apply(handle, w, v, Request::WithBrowser{[token, &called](BrowserHandle) { called = true; }});
      // Only for the unknown window: on a known window a listener is stored even for an unknown
      // web view, as the next test shows.
      if (t.window_id == 4242) {
        apply(handle, w, v,
              Request::AddNoticeListener{
                  1, [token, &called](const wendra::WebviewNotice&) { called = true; }});
      }
      EXPECT_FALSE(called);
      EXPECT_EQ(token.use_count(), 1);
      // Kinds without an answer change nothing.
      apply(handle, w, v, Request::CloseWebview{});
      apply(handle, w, v, Request::SetWebviewPosition{wendra::PhysicalPosition{5, 5}});
      apply(handle, w, v, Request::SetWebviewAutoResize{true});
      apply(handle, w, v, Request::RunScript{"lost()"});
    }
    // After both rounds the window still lists only its own web view, so the requests without an
    // answer added and removed nothing.
    EXPECT_EQ(webview_ids(handle.state, created.window_id),
              std::vector<std::uint32_t>{created.webview->dispatcher.webview_id});
    post_exit(handle);
  });
}

// Web view 77 does not exist in the window, but its listener is still filed under that id.
TEST_F(WebviewOpsTest, NoticeListenersGoToTheWindowsRegistryEvenForAnUnknownWebview) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    apply(handle, created.window_id, 77,
          Request::AddNoticeListener{5, [first](const wendra::WebviewNotice&) {}});
    EXPECT_TRUE(has_listener_map(handle.state, created.window_id, 77));
    // Two owners: the local pointer and the stored listener's copy.
    EXPECT_EQ(first.use_count(), 2);
    // The same listener id replaces the first, which is released.
    apply(handle, created.window_id, 77,
          Request::AddNoticeListener{5, [second](const wendra::WebviewNotice&) {}});
    // The listener stored first was destroyed when id 5 was reused.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 2);
    post_exit(handle);
  });
}

// ---- page operations on both kinds ----

enum class Kind { BrowserView, ChildBrowser };

// Runs each page operation on the window's browser view and on a native child browser.
class PageOperations : public WebviewOpsTest, public testing::WithParamInterface<Kind> {};

TEST_P(PageOperations, ReachTheMainFrameAndTheBrowserOnce) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t w = created.window_id;
    const std::uint32_t v =
        GetParam() == Kind::BrowserView ? created.webview->dispatcher.webview_id : add_child(handle, w, kChildBounds);
    EngineRef<cef_browser_t> browser = browser_of(handle, w, v);
    ASSERT_TRUE(browser);
    const int id = id_of(browser);
    // Waits for the start page to load, so the script runs in that document.
    ASSERT_TRUE(cef_sim::pump_until([&] { return page_loaded(browser.get(), kStartPage); }));

    apply(handle, w, v, Request::RunScript{"window.ran = 1;"});
    // Scripts are gathered from every document the browser has recorded; exactly one shows the
    // script ran once, in one frame.
    std::vector<cef_sim::ScriptRecord> scripts;
    for (const cef_sim::DocumentRecord& document : cef_sim::documents(browser.get())) {
      scripts.insert(scripts.end(), document.scripts.begin(), document.scripts.end());
    }
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].code, "window.ran = 1;");
    EXPECT_EQ(scripts[0].url, "");
    EXPECT_EQ(scripts[0].line, 0);

    auto url = ask<std::string>(handle, w, v, [](auto r) { return Request::CurrentUrl{r}; });
    ASSERT_TRUE(url && url->ok());
    EXPECT_EQ(url->value(), kStartPage);

    const std::string second = "http://wendra.localhost/second.html";
    apply(handle, w, v, Request::LoadUrl{second});
    ASSERT_TRUE(cef_sim::pump_until([&] { return browser_info(id).url == second; }));
    // False when there is no answer, when the answer is an error, or when the answer is false.
    auto can = [&](auto make) {
      auto answer = ask<bool>(handle, w, v, make);
      return answer && answer->ok() && answer->value();
    };
    auto back = [](auto r) { return Request::CanHistoryBack{r}; };
    auto forward = [](auto r) { return Request::CanHistoryForward{r}; };
    // After one navigation there is a page behind but none ahead.
    EXPECT_TRUE(can(back));
    EXPECT_FALSE(can(forward));
    apply(handle, w, v, Request::HistoryBack{});
    ASSERT_TRUE(cef_sim::pump_until([&] { return browser_info(id).url == kStartPage; }));
    EXPECT_TRUE(can(forward));
    apply(handle, w, v, Request::HistoryForward{});
    ASSERT_TRUE(cef_sim::pump_until([&] { return browser_info(id).url == second; }));
    // Clears earlier calls so that only the reload is counted.
    cef_sim::clear_calls();
    apply(handle, w, v, Request::ReloadPage{});
    EXPECT_EQ(cef_sim::calls("cef_browser_t::reload").size(), 1u);

    apply(handle, w, v, Request::Print{});
    apply(handle, w, v, Request::SetWebviewFocus{});
    apply(handle, w, v, Request::SetWebviewZoom{1.5});
    EXPECT_EQ(browser_info(id).prints, 1);
    EXPECT_TRUE(browser_info(id).focused);
    EXPECT_EQ(browser_info(id).zoom, 1.5);
    // Zoom level 0.0 is passed to the engine as given.
    apply(handle, w, v, Request::SetWebviewZoom{0.0});
    EXPECT_EQ(browser_info(id).zoom, 0.0) << "0.0 reaches the engine unchanged";

    int calls = 0;
    // The callable has already run by the time `apply` returns, and it is handed the same browser
    // the web view uses.
    apply(handle, w, v, Request::WithBrowser{[&](BrowserHandle handed) {
            ++calls;
            EXPECT_EQ(call_method(handed.get(), &cef_browser_t::get_identifier), id);
          }});
    EXPECT_EQ(calls, 1);

    auto target = ask<std::optional<std::string>>(
        handle, w, v, [](auto r) { return Request::NativeTargetId{r}; });
    ASSERT_TRUE(target.has_value());
    EXPECT_TRUE(target->ok()) << "an existing web view answers, an id or none";

    // Nothing of the browser's data is cleared.
    cef_sim::clear_calls();
    // No recorded call whose name matches "cef_" follows this request.
    apply(handle, w, v, Request::ClearAllBrowsingData{});
    EXPECT_TRUE(cef_sim::calls("cef_").empty());
    post_exit(handle);
  });
}

TEST_P(PageOperations, HideAndShow) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t w = created.window_id;
    const std::uint32_t v =
        GetParam() == Kind::BrowserView ? created.webview->dispatcher.webview_id : add_child(handle, w, kChildBounds);
    // The entry is a copy, but its references still reach the live view or browser, so `visible`
    // reads current state.
    std::optional<WebviewEntry> entry = read_webview_entry(handle.state, w, v);
    ASSERT_TRUE(entry);
    // A browser view reports its own view's visibility; a child browser reports its host window's
    // visibility.
    auto visible = [&] {
      if (const auto* view = std::get_if<BrowserView>(&entry->kind)) {
        return call_method(&view->view.get()->base, &cef_view_t::is_visible) != 0;
      }
      return browser_info(id_of(entry->browser())).host_visible;
    };
    apply(handle, w, v, Request::HideWebview{});
    EXPECT_FALSE(visible());
    apply(handle, w, v, Request::ShowWebview{});
    EXPECT_TRUE(visible());
    post_exit(handle);
  });
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PageOperations,
                         testing::Values(Kind::BrowserView, Kind::ChildBrowser));

// ---- the framework's callables ----

// An empty callable is no callable: a web view made with an empty download observer leaves its
// downloads to the engine, as one without any does.
TEST_F(WebviewOpsTest, AnEmptyDownloadObserverLeavesDownloadsToTheEngine) {
  // A `shared_ptr` to an empty `std::function`: an observer exists, but there is nothing to call.
  run([&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = app_window("main");
    spec.webview->download_observer =
        std::make_shared<const std::function<bool(wendra::DownloadEvent&)>>();
    const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
    const EngineRef<cef_browser_t> browser =
        browser_of(handle, created.window_id, created.webview->dispatcher.webview_id);
    cef_sim::download(browser.get(), "http://wendra.localhost/file.bin", "file.bin");
    // The download completing shows the engine handled it with no observer taking part.
    EXPECT_TRUE(cef_sim::pump_until([] {
      const auto downloads = cef_sim::outcomes().downloads;
      return !downloads.empty() && downloads[0].state == "complete";
    }));
    post_exit(handle);
  });
}

// ---- closing and moving, under both close modes ----

class CloseAndMove : public WebviewOpsTest, public testing::WithParamInterface<cef_sim::CloseMode> {
protected:
  // The close mode is set before `run`, so every engine close in the test follows it.
  void SetUp() override {
    WebviewOpsTest::SetUp();
    cef_sim::set_close_mode(GetParam());
  }
};

// `run` returns the runtime's exit code, which is checked after the loop ends.
TEST_P(CloseAndMove, CloseRemovesTheWebviewAndTheLastOneEndsTheWindow) {
  const std::int32_t code = run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t w = created.window_id;
    const std::uint32_t child = add_child(handle, w, kChildBounds);
    const int child_browser = id_of(browser_of(handle, w, child));
    apply(handle, w, child, Request::AddNoticeListener{1, [](const wendra::WebviewNotice&) {}});

    // The host handle is read before the close, which destroys that window.
    const HWND host = browser_info(child_browser).host;
    apply(handle, w, child, Request::CloseWebview{});
    EXPECT_FALSE(read_webview_entry(handle.state, w, child).has_value());
    EXPECT_FALSE(has_listener_map(handle.state, w, child));
    EXPECT_FALSE(win32_sim::window(host).has_value()) << "its host window is destroyed";
    EXPECT_TRUE(cef_sim::pump_until([&] { return !browser_info(child_browser).valid; }));
    EXPECT_TRUE(window_exists(handle.state, w)) << "the window still holds its browser view";

    // The browser view is now the window's last web view, so closing it ends the window.
    apply(handle, w, created.webview->dispatcher.webview_id, Request::CloseWebview{});
    EXPECT_TRUE(cef_sim::pump_until([&] { return !window_exists(handle.state, w); }));
  });
  EXPECT_EQ(code, 0);
  // Apart from focus changes, the application heard only the destruction of "main" before it was
  // asked to exit.
  EXPECT_THAT(before_exit(log), testing::ElementsAre("main Destroyed"));
  EXPECT_THAT(log, Contains("ExitAsked")) << "the last window went";
}

// "native" is made as a browser window: closing its only web view ends that window, while "main"
// stays.
TEST_P(CloseAndMove, ClosingABrowserWindowsWebviewEndsTheWindow) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow main = runtime_create_window(handle, app_window("main")).value();
    const CreatedWindow native = runtime_create_window(handle, app_window("native", true)).value();
    const int browser = id_of(browser_of(handle, native.window_id, native.webview->dispatcher.webview_id));
    apply(handle, native.window_id, native.webview->dispatcher.webview_id, Request::CloseWebview{});
    EXPECT_TRUE(cef_sim::pump_until([&] {
      return !window_exists(handle.state, native.window_id) && !browser_info(browser).valid;
    }));
    EXPECT_TRUE(window_exists(handle.state, main.window_id));
    post_exit(handle);
  });
  EXPECT_THAT(before_exit(log), Contains("native Destroyed"));
  EXPECT_THAT(before_exit(log), Not(Contains("main Destroyed")));
}

TEST_P(CloseAndMove, ReparentMovesTheWebviewAndItsCloseEndsTheNewWindow) {
  run([&](const UiDispatchHandle& handle) {
    const SharedRuntimeState& state = handle.state;
    const CreatedWindow a = runtime_create_window(handle, app_window("a")).value();
    const CreatedWindow b = runtime_create_window(handle, app_window("b")).value();
    const CreatedWindow native = runtime_create_window(handle, app_window("native", true)).value();
    const std::uint32_t child = add_child(handle, a.window_id, kChildBounds);
    apply(handle, a.window_id, child, Request::AddNoticeListener{1, [](const auto&) {}});
    const EngineRef<cef_browser_t> browser = browser_of(handle, a.window_id, child);
    const HWND host = browser_info(id_of(browser)).host;
    const std::optional<WebviewEntry> before = read_webview_entry(state, a.window_id, child);
    // The bounds are recorded before the move, to compare with the bounds the web view has
    // afterwards.
    const PhysicalRect placed = before->physical_bounds();

    // True only when an answer came back and it is ok.
    auto reparent = [&](std::uint32_t from, std::uint32_t webview, std::uint32_t to) {
      auto answer = ask<void>(handle, from, webview, [to](auto r) {
        return Request::Reparent{to, r};
      });
      return answer.has_value() && answer->ok();
    };
    EXPECT_FALSE(reparent(a.window_id, child, native.window_id)) << "into a browser window";
    EXPECT_FALSE(reparent(native.window_id, native.webview->dispatcher.webview_id, b.window_id))
        << "out of a browser window, which would be left without its browser";
    EXPECT_FALSE(reparent(a.window_id, child, 4242));
    // The three failed moves left window a's list as it was.
    EXPECT_EQ(webview_ids(state, a.window_id), (std::vector<std::uint32_t>{a.webview->dispatcher.webview_id, child}));

    ASSERT_TRUE(reparent(a.window_id, child, b.window_id));
    EXPECT_EQ(webview_ids(state, a.window_id), std::vector<std::uint32_t>{a.webview->dispatcher.webview_id});
    EXPECT_EQ(webview_ids(state, b.window_id), (std::vector<std::uint32_t>{b.webview->dispatcher.webview_id, child}));
    // The child's host window is now parented to b's native window, and its bounds did not change.
    EXPECT_EQ(win32_sim::window(host)->parent, native_window(state, b.window_id));
    EXPECT_EQ(read_webview_entry(state, b.window_id, child)->physical_bounds(), placed);
    EXPECT_TRUE(has_listener_map(state, a.window_id, child)) << "listeners stay where they were";
    // The child is no longer in a, so a request naming a as its source is a missing target.
    EXPECT_FALSE(reparent(a.window_id, child, b.window_id)) << "the old window no longer has it";

    // Later requests name the new window.
    apply(handle, b.window_id, child, Request::SetWebviewPosition{wendra::PhysicalPosition{7, 9}});
    auto position = ask<wendra::PhysicalPosition>(
        handle, b.window_id, child, [](auto r) { return Request::WebviewPosition{r}; });
    ASSERT_TRUE(position && position->ok());
    EXPECT_EQ(position->value(), (wendra::PhysicalPosition{7, 9}));

    // Into its own window: success, and it moves to the end of the list.
    ASSERT_TRUE(reparent(b.window_id, child, b.window_id));
    // Moving b's own browser view into b also puts it at the end, so the child now comes first.
    ASSERT_TRUE(reparent(b.window_id, b.webview->dispatcher.webview_id, b.window_id));
    EXPECT_EQ(webview_ids(state, b.window_id), (std::vector<std::uint32_t>{child, b.webview->dispatcher.webview_id}));

    // Window b keeps the moved web view alone; its browser's close ends b, not a.
    apply(handle, b.window_id, b.webview->dispatcher.webview_id, Request::CloseWebview{});
    ASSERT_TRUE(window_exists(state, b.window_id));
    const EngineRef<cef_window_t> window_b = state.windows.with_read(
        [&](const WindowTable& table) { return find_window(table, b.window_id)->cef_window(); });
    // `adopt` takes over the reference that `get_host` returns.
    EngineRef<cef_browser_host_t> browser_host =
        EngineRef<cef_browser_host_t>::adopt(call_method(browser.get(), &cef_browser_t::get_host));
    // Closing the child's browser engine-side removes b's last web view and so ends b's entry.
    call_method(browser_host.get(), &cef_browser_host_t::try_close_browser);
    EXPECT_TRUE(cef_sim::pump_until([&] { return !window_exists(state, b.window_id); }));
    EXPECT_TRUE(window_exists(state, a.window_id));
    // The engine window of b outlives its entry (the life-span handler ends only the runtime's
    // record); it is closed here so that the engine ends clean.
    call_method(window_b.get(), &cef_window_t::close);
    // b was the second window made, so it sits at index 1 of the simulator's windows.
    EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(1).closed; }));
    post_exit(handle);
  });
  EXPECT_THAT(before_exit(log), Contains("b Destroyed"));
  EXPECT_THAT(before_exit(log), Not(Contains("a Destroyed")));
}

// `Posted` and `Reentrant` are the engine's two close modes; every close-and-move test runs under
// each.
INSTANTIATE_TEST_SUITE_P(CloseModes, CloseAndMove,
                         testing::Values(cef_sim::CloseMode::Posted,
                                         cef_sim::CloseMode::Reentrant));

} // namespace
} // namespace runtime
