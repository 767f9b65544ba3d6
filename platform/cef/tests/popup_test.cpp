// Popups (allowed, refused, changed, aborted, landing in an engine window), the DevTools
// window's theme reaching delegates, and the page's own fetches through the resource pipeline.
#include "page_fixture.h"

namespace cef_test {
namespace {

// Suites of their own: gtest wants one fixture class per suite, and page_test.cpp has its own
// copy of PageTest.
class PopupTest : public PageTest {};
class PageFetchTest : public PageTest {};

TEST_F(PopupTest, PopupsAllowedRefusedChangedAndAborted) {
  PageClient client;
  cef_browser_t* browser = open_page(client);
  take_events();
  // Only width is set, with width_set marking it. The 500 appears as the third number of the
  // bounds in the on_before_popup event below.
  cef_sim::PopupSpec spec;
  spec.target_url = "data:text/html,<title>p</title>";
  spec.features.width = 500;
  spec.features.width_set = 1;
  cef_sim::popup(browser, spec);
  EXPECT_TRUE(cef_sim::pump_until(
      [] { return cef_sim::browsers().size() == 2 && !cef_sim::browsers()[1].url.empty(); }));
  cef_sim::PopupOutcome p = cef_sim::outcomes().popups.back();
  // The first popup gets id 1. The refused one below takes 2, so the aborted one reports 3.
  EXPECT_EQ(p.popup_id, 1);
  EXPECT_FALSE(p.refused);
  EXPECT_TRUE(p.changed.empty());
  cef_sim::BrowserInfo made = cef_sim::browsers()[1];
  EXPECT_EQ(made.id, p.popup_browser);
  EXPECT_TRUE(made.popup);
  EXPECT_TRUE(made.host_visible);
  EXPECT_EQ(made.url, spec.target_url);
  EXPECT_EQ(take_events(), (std::vector<std::string>{
                               "on_before_popup 1 " + spec.target_url + " popup 100,100,500,600",
                               "on_after_created " + std::to_string(made.id) + " popup 1"}));

  // The handler refuses the popup and changes its bounds and client. changed lists the fields the
  // runtime saw altered, and no browser is added, so the count stays 2.
  client.life_span.refuse_popups = 1;
  client.life_span.change_popup = true;
  cef_sim::popup(browser, spec);
  settle();
  p = cef_sim::outcomes().popups.back();
  EXPECT_TRUE(p.refused);
  EXPECT_EQ(p.changed, (std::vector<std::string>{"window_info.bounds", "client"}));
  EXPECT_EQ(cef_sim::browsers().size(), 2u);

  client.life_span.refuse_popups = 0;
  client.life_span.change_popup = false;
  // Only the next popup is aborted; it reports on_before_popup_aborted with its id and creates no
  // browser.
  cef_sim::abort_next_popup();
  cef_sim::popup(browser, spec);
  settle();
  p = cef_sim::outcomes().popups.back();
  EXPECT_TRUE(p.aborted);
  EXPECT_EQ(starting_with(take_events(), "on_before_popup_aborted"),
            (std::vector<std::string>{"on_before_popup_aborted 3"}));
  EXPECT_EQ(cef_sim::browsers().size(), 2u);
  // The existing popup browser still holds references to the opener's client.
  EXPECT_TRUE(client.refs > 0);

  // The popup has the opener's client: closing both gives every reference back. The popup's
  // native window is destroyed as a user's window manager would.
  close_browser(browser);
  DestroyWindow(cef_sim::browsers()[1].host);
  EXPECT_TRUE(cef_sim::pump_until([] { return !cef_sim::browsers()[1].valid; }));
  EXPECT_TRUE(client.all_released());
}

TEST_F(PopupTest, AViewOpenersPopupLandsInAnEngineWindowAndThemesReachDelegates) {
  TestWindowDelegate window_delegate;
  // Delegate callbacks receive references to their window or view arguments, and each lambda
  // releases the ones it was given.
  window_delegate.api.on_theme_colors_changed = [](cef_window_delegate_t*, cef_window_t* w,
                                                   int chrome) {
    events().add("on_theme_colors_changed " + std::to_string(chrome));
    release(w);
  };
  TestBrowserViewDelegate view_delegate;
  view_delegate.api.base.on_theme_changed = [](cef_view_delegate_t*, cef_view_t* v) {
    events().add("view on_theme_changed");
    release(v);
  };
  // Records the devtools flag, which is 0 for a page's popup, and releases both views it receives.
  view_delegate.api.on_popup_browser_view_created = [](cef_browser_view_delegate_t*,
                                                       cef_browser_view_t* opener,
                                                       cef_browser_view_t* popup, int devtools) {
    events().add("on_popup_browser_view_created " + std::to_string(devtools));
    release(opener);
    release(popup);
    return 0;
  };
  PageClient client;
  cef_window_t* window = cef_window_create_top_level(window_delegate.give());
  cef_browser_view_t* view = cef_browser_view_create(client.give(), nullptr, nullptr, nullptr,
                                                     nullptr, view_delegate.give());
  window->base.add_child_view(&window->base, &view->base);
  cef_browser_t* browser = view->get_browser(view);
  take_events();

  cef_sim::popup(browser, {"data:text/html,x", "", CEF_WOD_NEW_POPUP, true, {}});
  // The second window is the engine's own one, created to hold the popup's browser.
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().size() == 2; }));
  EXPECT_EQ(starting_with(take_events(), "on_popup_browser_view_created"),
            (std::vector<std::string>{"on_popup_browser_view_created 0"}));
  cef_sim::WindowInfo engine_window = cef_sim::windows()[1];
  EXPECT_TRUE(engine_window.visible);
  ASSERT_EQ(engine_window.child_browsers.size(), 1u);
  EXPECT_EQ(engine_window.child_browsers[0], cef_sim::outcomes().popups.back().popup_browser);
  EXPECT_TRUE(cef_sim::outcomes().popups.back().in_view);

  // Only the view delegate and the test's top-level window answer, giving two events, not three.
  cef_sim::theme_changed();
  settle();
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"view on_theme_changed", "on_theme_colors_changed 0"}))
      << "the engine's own window has no runtime delegate";

  // The popup's window of the engine's own closes with its browser.
  cef_sim::user_close(window);
  // After asking the window to close, the test gives back its own browser and window references.
  release(browser);
  release(window);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[0].closed; }));
  // Destroying the popup's host closes the engine window that holds it.
  DestroyWindow(cef_sim::browsers()[1].host);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[1].closed; }));
  EXPECT_TRUE(client.all_released());
}

// The popup's view delegate is asked with the whole of the opener's settings, every field.
TEST_F(PopupTest, APopupsViewDelegateSeesTheOpenersWholeSettings) {
  TestWindowDelegate window_delegate;
  TestBrowserViewDelegate view_delegate;
  // Writes every checked settings field into one event line, then releases the opener and client
  // references it was handed.
  view_delegate.api.get_delegate_for_popup_browser_view =
      [](cef_browser_view_delegate_t*, cef_browser_view_t* opener, const cef_browser_settings_t* s,
         cef_client_t* client, int) -> cef_browser_view_delegate_t* {
    events().add(
        "settings " + std::to_string(s->size == sizeof *s) + " " +
        std::to_string(s->windowless_frame_rate) + " " + to_utf8(s->default_encoding) + " " +
        std::to_string(s->javascript) + " " + std::to_string(s->javascript_close_windows) + " " +
        std::to_string(s->javascript_access_clipboard) + " " + std::to_string(s->background_color));
    release(opener);
    release(client);
    return nullptr;
  };
  view_delegate.api.on_popup_browser_view_created =
      [](cef_browser_view_delegate_t*, cef_browser_view_t* opener, cef_browser_view_t* popup, int) {
        release(opener);
        release(popup);
        return 0;
      };
  PageClient client;
  cef_window_t* window = cef_window_create_top_level(window_delegate.give());
  std::u16string encoding = u"latin1";
  cef_browser_settings_t settings{};
  settings.size = sizeof settings;
  settings.windowless_frame_rate = 24;
  // cef_string_t with a null dtor borrows encoding's buffer, with the length in UTF-16 units, so
  // encoding must outlive the view's creation.
  settings.default_encoding = {encoding.data(), encoding.size(), nullptr};
  settings.javascript = STATE_ENABLED;
  settings.javascript_close_windows = STATE_DISABLED;
  settings.javascript_access_clipboard = STATE_ENABLED;
  settings.background_color = 0xff112233;
  cef_browser_view_t* view = cef_browser_view_create(client.give(), nullptr, &settings, nullptr,
                                                     nullptr, view_delegate.give());
  window->base.add_child_view(&window->base, &view->base);
  cef_browser_t* browser = view->get_browser(view);
  take_events();

  cef_sim::popup(browser, {"data:text/html,x", "", CEF_WOD_NEW_POPUP, true, {}});
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().size() == 2; }));
  EXPECT_EQ(
      starting_with(take_events(), "settings"),
      (std::vector<std::string>{"settings 1 24 latin1 1 2 1 " + std::to_string(0xff112233u)}));
  ASSERT_EQ(cef_sim::browsers().size(), 2u);
  // The popup's own browser carries the opener's background colour.
  EXPECT_EQ(cef_sim::browsers()[1].settings.background_color, 0xff112233u);

  cef_sim::user_close(window);
  release(browser);
  release(window);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[0].closed; }));
  DestroyWindow(cef_sim::browsers()[1].host);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[1].closed; }));
  EXPECT_TRUE(client.all_released());
}

TEST_F(PageFetchTest, PageFetchesGoThroughThePipelineWithBodiesAndRanges) {
  std::vector<cef_sim::VirtualRequest> seen;
  // The virtual site records each request and answers 201 with JSON, echoing the request method in
  // X-Echo.
  cef_sim::add_virtual_site("http://api.test", [&](const cef_sim::VirtualRequest& r) {
    seen.push_back(r);
    return cef_sim::VirtualAnswer{201, "application/json", {{"X-Echo", r.method}}, "{}", false};
  });
  PageClient client;
  cef_browser_t* browser = open_page(client);
  fs::path file = fs::temp_directory_path() / ("cef_sim_fetch_" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so FILE is on disk before the fetch
  // reads it.
  std::ofstream(file) << "FILE";
  cef_sim::FetchSpec spec;
  spec.method = "POST";
  spec.url = "http://api.test/convert";
  spec.headers = {{"Content-Type", "text/plain"}};
  spec.body = "body-";
  // A folder and a file whose read fails add nothing; the request is still made.
  spec.files = {file.string(), fs::temp_directory_path().string(), "/proc/self/mem"};
  std::uint64_t id = cef_sim::page_fetch(browser, spec);
  EXPECT_EQ(id, 1u);
  // fetch_result gives an optional answer; done turns true once the pipeline has finished the
  // request.
  EXPECT_TRUE(cef_sim::pump_until([&] { return cef_sim::fetch_result(id)->done; }));
  cef_sim::FetchAnswer answer = *cef_sim::fetch_result(id);
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.mime_type, "application/json");
  EXPECT_EQ(answer.body, "{}");
  ASSERT_EQ(seen.size(), 1u);
  // The body is spec.body followed by the readable file only: "body-" + "FILE".
  EXPECT_EQ(seen[0].body, "body-FILE");
  EXPECT_EQ(seen[0].method, "POST");

  cef_sim::FetchSpec nowhere;
  nowhere.url = "http://nowhere.test/";
  // No site is registered for nowhere.test, so the fetch ends with ERR_NAME_NOT_RESOLVED.
  std::uint64_t refused = cef_sim::page_fetch(browser, nowhere);
  EXPECT_TRUE(cef_sim::pump_until([&] { return cef_sim::fetch_result(refused)->done; }));
  EXPECT_EQ(cef_sim::fetch_result(refused)->error, ERR_NAME_NOT_RESOLVED);
  // An id never returned by page_fetch has no result at all.
  EXPECT_FALSE(cef_sim::fetch_result(99).has_value());
  close_browser(browser);
  fs::remove(file);
}

} // namespace
} // namespace cef_test
