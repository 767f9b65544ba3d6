// The life-span handler: popups before the framework's decider, the per-browser start, and the
// close that takes the browser's web view out of the window table and ends the window with its
// own browser or its last web view.
#include "handler_fixture.h"

#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/window_table.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing_support::adopt;
using testing_support::count_calls;
using testing_support::give;
using testing_support::HandlerTest;

// Values recorded in the fixture's events_; closing the last web view of the last window records
// kWindowEvent, kExitAsked and then kExit.
constexpr std::size_t kExitAsked = 1;
constexpr std::size_t kExit = 0;
constexpr std::size_t kWindowEvent = 2;

class LifeSpan : public HandlerTest {
protected:
  // Makes a client from the payload and returns only its life-span handler; the local client
  // reference is dropped on return.
  EngineRef<cef_life_span_handler_t> handler(ClientPayload payload) {
    auto client = adopt(make_client(std::move(payload)));
    return adopt(client.get()->get_life_span_handler(client.get()));
  }

  // A window with one web view per browser id, in order; web-view ids from 1.
  void add_window(std::uint32_t window_id, std::vector<std::int32_t> browser_ids) {
    // The table's operator[] creates the entry when the id is new, so calling this twice for one
    // id adds to the same window.
    state_.windows.with_write([&](WindowTable& table) {
      WindowEntry& window = table[window_id];
      window.label = "window-" + std::to_string(window_id);
      std::uint32_t webview_id = 1;
      for (std::int32_t id : browser_ids) {
        WebviewEntry webview;
        webview.label = "webview-" + std::to_string(id);
        webview.kind = ChildBrowser{};
        webview.browser_id_cell = ThreadSafeCell<std::int32_t>(id);
        webview.webview_id = webview_id;
        // Each web view gets a listener entry under its own web-view id, so window_state can show
        // which web views were taken out.
        window.webview_listeners.with_lock([&](WebviewListenerRegistry& registry) {
          registry.emplace(webview_id, MutexCell<WebviewNoticeListeners>{});
        });
        window.webviews.push_back(std::move(webview));
        ++webview_id;
      }
    });
  }

  // The browser ids of the window's web views in order, with the web-view ids that still have
  // listener entries; none for a missing window.
  std::optional<std::pair<std::vector<std::int32_t>, std::vector<std::uint32_t>>>
  window_state(std::uint32_t window_id) {
    // Read under the table's read lock; the browser ids keep the order of the web views, while the
    // listener ids are sorted so the result does not depend on the registry's iteration order.
    return state_.windows.with_read(
        [&](const WindowTable& table)
            -> std::optional<std::pair<std::vector<std::int32_t>, std::vector<std::uint32_t>>> {
          const WindowEntry* window = find_window(table, window_id);
          if (window == nullptr) {
            return std::nullopt;
          }
          std::vector<std::int32_t> browsers;
          for (const WebviewEntry& webview : window->webviews) {
            browsers.push_back(
                webview.browser_id_cell.with_read([](std::int32_t id) { return id; }));
          }
          std::vector<std::uint32_t> listeners =
              window->webview_listeners.with_lock([](WebviewListenerRegistry& registry) {
                std::vector<std::uint32_t> ids;
                for (const auto& [id, cell] : registry) {
                  ids.push_back(id);
                }
                std::sort(ids.begin(), ids.end());
                return ids;
              });
          return std::make_pair(browsers, listeners);
        });
  }

  void close(cef_life_span_handler_t* handler, const EngineRef<cef_browser_t>& closing) {
    // A null EngineRef passes a null browser to the handler; otherwise give hands over one
    // reference, which the tests below expect the handler to release once.
    handler->on_before_close(handler, closing ? give(closing) : nullptr);
  }
};

TEST_F(LifeSpan, PopupsGoToTheDeciderWithTheirParsedUrl) {
  std::vector<std::string> decided;
  int verdict = 0;
  ClientPayload with_decider = client_payload();
  // The decider's verdict decides the popup: 0 lets it open (on_before_popup returns 0), any other
  // value cancels it (returns 1).
  with_decider.popup_decider =
      share_callable(wendra::PopupDecider([&](sigmo::Url url, wendra::WindowFeatures features) {
        EXPECT_EQ(features, wendra::WindowFeatures{});
        decided.push_back(url.href());
        return verdict;
      }));
  auto decider = handler(with_decider);
  auto no_decider = handler(client_payload());
  auto opener = browser();
  auto frame = adopt(cef_sim::make_frame(opener.get()));

  auto ask = [&](cef_life_span_handler_t* h, const cef_string_t* target) {
    cef_window_info_t info{};
    cef_browser_settings_t settings{};
    cef_popup_features_t features{};
    cef_client_t* proposed = nullptr;
    cef_dictionary_value_t* extra = nullptr;
    int no_js = 0;
    return h->on_before_popup(h, give(opener), give(frame), 1, target, nullptr, CEF_WOD_NEW_POPUP,
                              1, &features, &info, &proposed, &settings, &extra, &no_js);
  };
  const EngineString good("https://example.test/a b");
  const EngineString empty("");
  const EngineString relative("page.html");
  // A lone surrogate cannot become text, so the target reads as empty.
  const std::u16string lone_surrogate = u"https://example.test/\xD800";
  const cef_string_t unconvertible = testing_support::borrowed_string(lone_surrogate);

  // Without a decider every target is let through, even a null or relative one.
  EXPECT_EQ(ask(no_decider.get(), good.get()), 0);
  EXPECT_EQ(ask(no_decider.get(), nullptr), 0);
  EXPECT_EQ(ask(no_decider.get(), relative.get()), 0);
  // With a decider, a target that does not parse (null, empty, relative or unconvertible) is
  // cancelled without asking it.
  EXPECT_EQ(ask(decider.get(), nullptr), 1);
  EXPECT_EQ(ask(decider.get(), empty.get()), 1);
  EXPECT_EQ(ask(decider.get(), relative.get()), 1);
  EXPECT_EQ(ask(decider.get(), &unconvertible), 1);
  EXPECT_TRUE(decided.empty()) << "the decider is not asked about what does not parse";
  EXPECT_EQ(ask(decider.get(), good.get()), 0);
  verdict = 7;
  EXPECT_EQ(ask(decider.get(), good.get()), 1);
  EXPECT_THAT(decided, ElementsAre("https://example.test/a%20b", "https://example.test/a%20b"));
  // Nine calls to ask each handed over one reference to the opener, so nine releases show that
  // every path, cancelled or not, lets go of it.
  EXPECT_EQ(count_calls(opener.get(), "release"), 9u) << "the opener released on every path";
}

TEST_F(LifeSpan, PopupAndDevToolsOutParametersStayAsTheEngineProposed) {
  auto h = handler(client_payload());
  auto opener = browser();
  auto proposed_client = adopt(make_client(client_payload()));
  auto extra_info = adopt(cef_sim::make_dictionary());

  cef_window_info_t info{};
  info.size = sizeof(info);
  // Distinctive values make any overwrite by the handler visible in the checks below.
  info.style = 0x10CF0000;
  info.bounds = {1, 2, 3, 4};
  // The window name is allocated here and cleared at the end, so its pointer and length can show
  // the handler neither replaced nor freed it.
  cef_string_utf8_to_utf16("proposed", 8, &info.window_name);
  cef_browser_settings_t settings{};
  settings.size = sizeof(settings);
  settings.javascript = STATE_DISABLED;
  settings.background_color = 0x11223344;
  cef_popup_features_t features{};
  cef_client_t* client = proposed_client.get();
  cef_dictionary_value_t* extra = extra_info.get();
  int flag = 1;
  const char16_t* name_before = info.window_name.str;
  const EngineString target("https://example.test/");

  expect_balanced(
      [&] {
        EXPECT_EQ(h.get()->on_before_popup(h.get(), give(opener), nullptr, 1, target.get(), nullptr,
                                           CEF_WOD_NEW_POPUP, 0, &features, &info, &client,
                                           &settings, &extra, &flag),
                  0);
        h.get()->on_before_dev_tools_popup(h.get(), give(opener), &info, &client, &settings, &extra,
                                           &flag);
      },
      "popup slots");
  EXPECT_EQ(info.size, sizeof(info));
  EXPECT_EQ(info.style, 0x10CF0000u);
  EXPECT_EQ(info.bounds.width, 3);
  EXPECT_EQ(info.window_name.str, name_before);
  EXPECT_EQ(info.window_name.length, 8u);
  EXPECT_EQ(settings.javascript, STATE_DISABLED);
  EXPECT_EQ(settings.background_color, 0x11223344u);
  EXPECT_EQ(client, proposed_client.get());
  EXPECT_EQ(extra, extra_info.get());
  EXPECT_EQ(flag, 1);
  // The proposed client still has exactly one reference: the handler neither kept one nor released
  // the caller's.
  auto* base = engine_base(client);
  EXPECT_EQ(base->has_one_ref(base), 1) << "the proposed client's references are untouched";
  cef_string_utf16_clear(&info.window_name);
}

TEST_F(LifeSpan, OnlyABrowserThatIsNoPopupStartsItsWatchdog) {
  // A 60-second first wait keeps a started watchdog running, so running() counts it until
  // shut_down wakes it.
  state_.navigation_watchdogs = std::make_shared<NavigationWatchdogs>(
      WatchdogTiming{std::chrono::milliseconds(60000), std::chrono::milliseconds(100),
                     std::chrono::milliseconds(5000)});
  ClientPayload payload = client_payload();
  payload.shared_state = state_;
  auto h = handler(payload);
  // handler takes its payload by value, so clearing start_url here changes only the second
  // handler.
  payload.start_url = std::nullopt;
  auto without_start_url = handler(payload);
  auto popup = browser({.popup = true});
  auto plain = browser();

  // A popup starts no watchdog, and the browser handed over is still released once.
  h.get()->on_after_created(h.get(), give(popup));
  EXPECT_EQ(state_.navigation_watchdogs->running(), 0u);
  EXPECT_EQ(count_calls(popup.get(), "release"), 1u);
  without_start_url.get()->on_after_created(without_start_url.get(), give(plain));
  EXPECT_EQ(state_.navigation_watchdogs->running(), 0u);
  // Only a handler with a start URL, given a browser that is not a popup, starts one.
  h.get()->on_after_created(h.get(), give(plain));
  EXPECT_EQ(state_.navigation_watchdogs->running(), 1u);
  state_.navigation_watchdogs->shut_down();
  EXPECT_EQ(state_.navigation_watchdogs->running(), 0u) << "the shutdown ends the first wait";
}

TEST_F(LifeSpan, ClosingWebViewsLeavesTheWindowUntilTheLastOneThenEndsIt) {
  add_window(1, {11, 12, 13});
  add_window(2, {21});
  auto h = handler(client_payload());
  auto second = browser({.id = 12});
  auto first = browser({.id = 11});
  auto third = browser({.id = 13});
  auto stranger = browser({.id = 99});

  // Closing browser 12 removes web view 2 together with its listener entry and keeps the order of
  // the others.
  close(h.get(), second);
  ASSERT_TRUE(window_state(1));
  EXPECT_THAT(window_state(1)->first, ElementsAre(11, 13));
  EXPECT_THAT(window_state(1)->second, ElementsAre(1u, 3u));
  // An unknown browser id and a null browser both leave the table as it was.
  close(h.get(), stranger);
  close(h.get(), EngineRef<cef_browser_t>{});
  EXPECT_THAT(window_state(1)->first, ElementsAre(11, 13));
  close(h.get(), first);
  // Closing a web view that is not the window's last records no event.
  EXPECT_TRUE(events_.empty());
  close(h.get(), third);
  EXPECT_FALSE(window_state(1)) << "the last web view took its window along";
  EXPECT_TRUE(window_state(2));
  // Window 2 still exists, so ending window 1 records its window event but no exit.
  EXPECT_THAT(events_, ElementsAre(kWindowEvent)) << "Destroyed; window 2 keeps the app running";

  ClientPayload other = client_payload();
  other.window_id = 2;
  auto h2 = handler(other);
  auto last = browser({.id = 21});
  // This closes the last web view of the last window, so the window event is followed by
  // kExitAsked and kExit.
  close(h2.get(), last);
  EXPECT_THAT(events_, ElementsAre(kWindowEvent, kWindowEvent, kExitAsked, kExit));
  // Each browser's handed-over reference is released exactly once, whether or not its web view was
  // found.
  for (const auto* b : {second.get(), first.get(), third.get(), stranger.get(), last.get()}) {
    EXPECT_EQ(count_calls(b, "release"), 1u);
  }
}

TEST_F(LifeSpan, AReparentedWebViewIsFoundInTheWindowItNowBelongsTo) {
  add_window(1, {11});
  add_window(2, {22, 23}); // 22 was made in window 1 and moved to window 2
  ClientPayload payload = client_payload();
  payload.window_id = 1;
  auto h = handler(payload);
  auto moved = browser({.id = 22});
  // The handler's payload names window 1, but browser 22 sits in window 2; the search goes by the
  // table, so window 2 loses web view 1 and keeps web view 2.
  close(h.get(), moved);
  EXPECT_THAT(window_state(1)->first, ElementsAre(11));
  EXPECT_THAT(window_state(2)->first, ElementsAre(23));
  EXPECT_THAT(window_state(2)->second, ElementsAre(2u));
  // Window 2 still has a web view, so no event is recorded.
  EXPECT_TRUE(events_.empty());
}

TEST_F(LifeSpan, OnlyTheWindowsOwnBrowserEndsABrowserWindow) {
  add_window(5, {51});
  add_window(6, {61});
  ClientPayload payload = client_payload();
  payload.window_id = 5;
  // With hosted_webview false, only the browser of the window's own web view (id 51) ends the
  // window.
  payload.hosted_webview = false;
  auto h = handler(payload);
  auto popup = browser({.id = 52, .popup = true});
  auto dev_tools = browser({.id = 53, .popup = true});
  auto own = browser({.id = 51});

  // Browsers 52 and 53 come from the same client but are popups with no web view in the table, so
  // window 5 stays.
  close(h.get(), popup);
  close(h.get(), dev_tools);
  EXPECT_TRUE(window_state(5)) << "a popup or DevTools browser of the window's client";
  close(h.get(), own);
  EXPECT_FALSE(window_state(5));
  EXPECT_TRUE(window_state(6));
  EXPECT_THAT(events_, ElementsAre(kWindowEvent));
  // Window 5 is gone, so a repeated close of its browser records no second event.
  close(h.get(), own); // a second report finds nothing
  EXPECT_THAT(events_, ElementsAre(kWindowEvent));
}

TEST_F(LifeSpan, DoCloseAndAbortedPopupOnlyRelease) {
  auto h = handler(client_payload());
  auto b = browser();
  // do_close answers 0, and both calls only release the browser they were handed, which gives the
  // two add_ref and release pairs.
  EXPECT_EQ(h.get()->do_close(h.get(), give(b)), 0);
  h.get()->on_before_popup_aborted(h.get(), give(b), 3);
  EXPECT_THAT(testing_support::calls_on(b.get()),
              ElementsAre("add_ref", "release", "add_ref", "release"));
}

} // namespace
} // namespace runtime
