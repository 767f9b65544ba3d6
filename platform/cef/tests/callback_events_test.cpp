// Engine-driven events whose slot gets a callback (authentication, certificates, an
// unresponsive renderer, the quick menu) and a window's accelerator: each slot sees its
// arguments on the UI thread, and the test hears the slot's answer with how the callback ended.
#include "content_fixture.h"

#include <optional>

namespace cef_test {
namespace {

using cef_sim::CallbackAnswer;

// Certificate errors the C API's enum does not list; the engine passes any code through.
constexpr auto kCertDateInvalid = static_cast<cef_errorcode_t>(-201);
constexpr auto kCertAuthorityInvalid = static_cast<cef_errorcode_t>(-202);

// What a slot does with the callback it gets.
enum class Keep { ReleaseNow, ReleaseLater, ContLater, CancelLater };

// A request handler and a context menu handler whose callback slots answer `answer`, do `keep`
// with the callback, and note their arguments as they read them.
struct AskedClient : Counted<cef_client_t> {
  // Its constructor fills in the four request slots; the lambdas capture nothing, as the C
  // function pointer slots require, so they reach the test's settings through `current`.
  struct Request : Counted<cef_request_handler_t> {
    Request();
  } request;
  // Its constructor fills in the three quick menu slots, which also reach the test through
  // `current`.
  struct Menu : Counted<cef_context_menu_handler_t> {
    Menu();
  } menu;
  // Installs the client's two getters, each handing out a new reference on one of the nested
  // handlers.
  AskedClient();

  // Set in SetUp before the browser is made and cleared in TearDown; a slot run outside a test
  // would dereference null.
  static AskedClient* current; // the slots' way back to the test's settings
  // What every slot returns, whatever its case.
  int answer = 0;
  // Chosen per case before the event fires; `take` reads it when the slot runs.
  Keep keep = Keep::ReleaseNow;
  // One line per slot call, in the order the slots ran; `exchange` waits until it is no longer
  // empty.
  std::vector<std::string> seen;
  // Set by `take` only when `keep` is not ReleaseNow; `exchange` runs it once and clears it.
  std::function<void()> finish; // the later step with a kept callback

  // The slot's part with a callback: released now, or its later step kept in `finish`.
  template <class C> void take(C* callback, std::function<void(C*)> later_answer = {}) {
    // With ReleaseNow the callback ends while the slot is still running, so the engine may report
    // its end right after the slot returns.
    if (keep == Keep::ReleaseNow) {
      release(callback);
      return;
    }
    // The slot's reference travels with the raw pointer until `finish` runs: first the optional
    // answer (cont or cancel), then the release that ends the callback.
    finish = [callback, later_answer] {
      if (later_answer) {
        later_answer(callback);
      }
      release(callback);
    };
  }
};
AskedClient* AskedClient::current = nullptr;

// A null string shows as "<null>", so a missing argument still leaves a visible mark in `seen`.
std::string text(const cef_string_t* s) {
  return s == nullptr ? "<null>" : to_utf8(*s);
}

AskedClient::Request::Request() {
  api.get_auth_credentials = [](cef_request_handler_t*, cef_browser_t* browser,
                                const cef_string_t* origin, int proxy, const cef_string_t* host,
                                int port, const cef_string_t* realm, const cef_string_t* scheme,
                                cef_auth_callback_t* callback) {
    AskedClient* c = current;
    c->seen.push_back(text(origin) + " " + std::to_string(proxy) + " " + text(host) + ":" +
                      std::to_string(port) + " " + text(realm) + " " + text(scheme));
    // Each slot releases every counted argument it receives; one left over would keep the ledger
    // from ending clean.
    release(browser);
    c->take(callback);
    return c->answer;
  };
  api.on_certificate_error = [](cef_request_handler_t*, cef_browser_t* browser,
                                cef_errorcode_t error, const cef_string_t* url,
                                cef_sslinfo_t* ssl_info, cef_callback_t* callback) {
    AskedClient* c = current;
    // The certificate info is recorded only as present (1) or absent (0).
    c->seen.push_back(std::to_string(error) + " " + text(url) + " " +
                      std::to_string(ssl_info != nullptr));
    release(browser);
    release(ssl_info);
    // Computed now and captured by value; any deferred keep other than ContLater ends the callback
    // with cancel.
    bool cont = c->keep == Keep::ContLater;
    // The explicit template argument is needed because a lambda cannot be deduced as
    // std::function<void(C*)>.
    c->take<cef_callback_t>(callback,
                            [cont](cef_callback_t* cb) { cont ? cb->cont(cb) : cb->cancel(cb); });
    return c->answer;
  };
  api.on_select_client_certificate = [](cef_request_handler_t*, cef_browser_t* browser, int proxy,
                                        const cef_string_t* host, int port, size_t count,
                                        cef_x509_certificate_t* const* certificates,
                                        cef_select_client_certificate_callback_t* callback) {
    AskedClient* c = current;
    // Counts the non-null entries while releasing each one, giving the "count/present" part: three
    // certificates, all present, record "3/3".
    std::size_t present = 0;
    for (std::size_t i = 0; i < count; ++i) {
      present += certificates[i] != nullptr;
      release(certificates[i]);
    }
    // The second case records "0 c.test:443 3/3": proxy false, host, port, then count/present.
    c->seen.push_back(std::to_string(proxy) + " " + text(host) + ":" + std::to_string(port) + " " +
                      std::to_string(count) + "/" + std::to_string(present));
    release(browser);
    c->take(callback);
    return c->answer;
  };
  api.on_render_process_unresponsive = [](cef_request_handler_t*, cef_browser_t* browser,
                                          cef_unresponsive_process_callback_t* callback) {
    AskedClient* c = current;
    // This slot gets only the browser and the callback, so a fixed word is enough to show it ran.
    c->seen.push_back("unresponsive");
    release(browser);
    c->take(callback);
    return c->answer;
  };
}

AskedClient::Menu::Menu() {
  api.run_quick_menu = [](cef_context_menu_handler_t*, cef_browser_t* browser, cef_frame_t* frame,
                          const cef_point_t* at, const cef_size_t* size, int flags,
                          cef_run_quick_menu_callback_t* callback) {
    AskedClient* c = current;
    // At {10,20}, size {30,40} and flags 5, with a frame, this records "run_quick_menu 10,20 30x40
    // 5 1".
    c->seen.push_back("run_quick_menu " + std::to_string(at->x) + "," + std::to_string(at->y) +
                      " " + std::to_string(size->width) + "x" + std::to_string(size->height) + " " +
                      std::to_string(flags) + " " + std::to_string(frame != nullptr));
    release(browser);
    release(frame);
    c->take(callback);
    return c->answer;
  };
  // This slot has no callback; its return value is the answer the test hears directly.
  api.on_quick_menu_command = [](cef_context_menu_handler_t*, cef_browser_t* browser,
                                 cef_frame_t* frame, int command_id, uint32_t flags) {
    current->seen.push_back("on_quick_menu_command " + std::to_string(command_id) + " " +
                            std::to_string(flags));
    release(browser);
    release(frame);
    return current->answer;
  };
  // Returns nothing; only its record in `seen` shows that the menu was dismissed.
  api.on_quick_menu_dismissed = [](cef_context_menu_handler_t*, cef_browser_t* browser,
                                   cef_frame_t* frame) {
    current->seen.push_back("on_quick_menu_dismissed");
    release(browser);
    release(frame);
  };
}

AskedClient::AskedClient() {
  api.get_request_handler = [](cef_client_t*) -> cef_request_handler_t* {
    // Each call gives a new reference, so TearDown's zero counts show that the engine released
    // every one it obtained.
    return current->request.give();
  };
  api.get_context_menu_handler = [](cef_client_t*) -> cef_context_menu_handler_t* {
    return current->menu.give();
  };
}

class CallbackEventTest : public ContentTest {
protected:
  void SetUp() override {
    ContentTest::SetUp();
    // Set before the browser exists, so any slot the engine reaches during creation already finds
    // this client.
    AskedClient::current = &client;
    cef_sim::BrowserSpec spec;
    spec.client = client.give();
    browser = cef_sim::make_browser(spec);
    ASSERT_NE(browser, nullptr);
  }
  void TearDown() override {
    // Ends the browser before dropping the test's reference; after that, the client and both
    // handlers must have no references left.
    cef_sim::end_browser(browser);
    release(browser);
    AskedClient::current = nullptr;
    EXPECT_EQ(client.refs, 0);
    EXPECT_EQ(client.request.refs, 0);
    EXPECT_EQ(client.menu.refs, 0);
    ContentTest::TearDown();
  }

  // Fires `event`, runs the slot's later step once the slot has run, and answers what the test
  // heard, on the UI thread, once the callback has ended.
  std::optional<CallbackAnswer>
  exchange(const std::function<void(cef_sim::OnCallbackAnswer)>& event) {
    std::optional<CallbackAnswer> heard;
    // The engine reports on the UI thread: the slot's answer together with how its callback ended.
    event([&heard](CallbackAnswer a) {
      EXPECT_TRUE(cef_sim::is_ui_thread());
      heard = a;
    });
    // Waits until the slot has run, then pumps once more so that an answer arriving too early
    // would already be here.
    EXPECT_TRUE(cef_sim::pump_until([&] { return !client.seen.empty(); }));
    cef_sim::pump();
    // With a kept callback the answer must wait for the callback's end, which has not happened
    // yet.
    EXPECT_FALSE(client.keep != Keep::ReleaseNow && heard) << "heard before the callback ended";
    if (client.finish) {
      // Clearing `finish` before running it keeps a stale step from running again in a later case.
      std::exchange(client.finish, {})();
    }
    EXPECT_TRUE(cef_sim::pump_until([&] { return heard.has_value(); }));
    return heard;
  }

  AskedClient client;
  cef_browser_t* browser = nullptr;
};

TEST_F(CallbackEventTest, RequestHandlerQuestionsHearTheSlotsAnswerAndTheCallbacksEnd) {
  struct Case {
    const char* name;
    int answer;
    Keep keep;
    std::function<void(cef_browser_t*, cef_sim::OnCallbackAnswer)> event;
    std::string seen;
    CallbackAnswer heard;
  };
  // Each case pairs what the slot should record with the answer heard: the slot's return value and
  // how the callback ended.
  const Case cases[] = {
      {"auth declined",
       0,
       Keep::ReleaseNow,
       [](cef_browser_t* b, auto on) {
         cef_sim::auth_challenge(
             b, {"http://a.test/x", true, "proxy.test", 3128, "inner", "digest"}, on);
       },
       "http://a.test/x 1 proxy.test:3128 inner digest",
       {0, "released"}},
      {"auth kept, let go later",
       1,
       Keep::ReleaseLater,
       [](cef_browser_t* b, auto on) { cef_sim::auth_challenge(b, {}, on); },
       "http://wendra.localhost/ 0 wendra.localhost:80 wendra basic",
       {1, "released"}},
      {"certificate allowed later",
       1,
       Keep::ContLater,
       [](cef_browser_t* b, auto on) {
         // The code passes through unchanged, so the expected text uses std::to_string of the same
         // constant.
         cef_sim::certificate_error(b, kCertDateInvalid, "https://c.test/", on);
       },
       std::to_string(kCertDateInvalid) + " https://c.test/ 1",
       {1, "cont"}},
      {"certificate refused later",
       1,
       Keep::CancelLater,
       [](cef_browser_t* b, auto on) {
         cef_sim::certificate_error(b, kCertAuthorityInvalid, "https://c.test/", on);
       },
       std::to_string(kCertAuthorityInvalid) + " https://c.test/ 1",
       {1, "cancel"}},
      {"certificate declined",
       0,
       Keep::ReleaseNow,
       [](cef_browser_t* b, auto on) {
         cef_sim::certificate_error(b, kCertDateInvalid, "https://c.test/", on);
       },
       std::to_string(kCertDateInvalid) + " https://c.test/ 1",
       {0, "released"}},
      {"three client certificates",
       1,
       Keep::ReleaseLater,
       [](cef_browser_t* b, auto on) {
         // Not a proxy and three certificates, all present, so the record reads "0 c.test:443
         // 3/3".
         cef_sim::select_client_certificate(b, false, "c.test", 443, 3, on);
       },
       "0 c.test:443 3/3",
       {1, "released"}},
      {"no client certificate",
       0,
       Keep::ReleaseNow,
       [](cef_browser_t* b, auto on) {
         // A proxy with no certificates at all records "1 p.test:8080 0/0".
         cef_sim::select_client_certificate(b, true, "p.test", 8080, 0, on);
       },
       "1 p.test:8080 0/0",
       {0, "released"}},
      {"unresponsive renderer",
       1,
       Keep::ReleaseLater,
       [](cef_browser_t* b, auto on) { cef_sim::renderer_unresponsive(b, on); },
       "unresponsive",
       {1, "released"}},
  };
  // Each case resets `answer`, `keep` and `seen`, so nothing carries over from the previous case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.answer = c.answer;
    client.keep = c.keep;
    client.seen.clear();
    std::optional<CallbackAnswer> heard =
        exchange([&](cef_sim::OnCallbackAnswer on) { c.event(browser, std::move(on)); });
    EXPECT_EQ(client.seen, std::vector<std::string>{c.seen});
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(*heard, c.heard);
  }
  // Checked after all cases, so a reference lost anywhere in the table fails here.
  EXPECT_TRUE(cef_sim::ledger().clean()) << cef_sim::ledger().describe();
}

// An empty slot answers 0 and the engine takes back every reference it had made for it.
TEST_F(CallbackEventTest, AnEmptySlotAnswersZeroAndLeavesNoReference) {
  // With the slots cleared, no slot runs, yet each event is still heard as {0, "released"}.
  client.request.api.on_select_client_certificate = nullptr;
  client.menu.api.run_quick_menu = nullptr;
  std::vector<CallbackAnswer> heard;
  auto keep = [&heard](CallbackAnswer a) { heard.push_back(a); };
  cef_sim::select_client_certificate(browser, false, "c.test", 443, 2, keep);
  cef_sim::quick_menu(browser, {1, 2}, {3, 4}, 0, keep);
  ASSERT_TRUE(cef_sim::pump_until([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<CallbackAnswer>{{0, "released"}, {0, "released"}}));
  EXPECT_TRUE(client.seen.empty());
}

// A quick menu the runtime runs is dismissed by its letting go of the callback; the engine's
// own quick menu hears the chosen command, then its dismissal.
TEST_F(CallbackEventTest, QuickMenuIsDismissedByTheRuntimeOrAfterTheEnginesCommand) {
  // First round: the runtime runs the menu and keeps the callback; releasing it later counts as
  // the dismissal.
  client.answer = 1;
  client.keep = Keep::ReleaseLater;
  std::optional<CallbackAnswer> heard = exchange([&](cef_sim::OnCallbackAnswer on) {
    cef_sim::quick_menu(browser, {10, 20}, {30, 40}, 5, on);
  });
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(*heard, (CallbackAnswer{1, "released"}));
  // The dismissal arrives after `exchange` returns, so this waits for the second record.
  EXPECT_TRUE(cef_sim::pump_until([&] { return client.seen.size() == 2; }));
  EXPECT_EQ(client.seen, (std::vector<std::string>{"run_quick_menu 10,20 30x40 5 1",
                                                   "on_quick_menu_dismissed"}));

  // Second round: answer 0 leaves the engine to show its own menu, whose command 7 (flags 16)
  // reaches on_quick_menu_command before the dismissal.
  client.answer = 0;
  client.keep = Keep::ReleaseNow;
  client.seen.clear();
  heard = exchange([&](cef_sim::OnCallbackAnswer on) {
    cef_sim::quick_menu(browser, {1, 1}, {2, 2}, 0, on);
  });
  EXPECT_EQ(*heard, (CallbackAnswer{0, "released"})) << "the engine shows its own menu";
  std::optional<int> handled;
  // `handled` receives on_quick_menu_command's return value, which is 0 here because `answer` is
  // 0.
  cef_sim::quick_menu_command(browser, 7, 16, [&handled](int answer) { handled = answer; });
  ASSERT_TRUE(cef_sim::pump_until([&] { return handled.has_value(); }));
  EXPECT_EQ(*handled, 0);
  EXPECT_EQ(client.seen,
            (std::vector<std::string>{"run_quick_menu 1,1 2x2 0 1", "on_quick_menu_command 7 16",
                                      "on_quick_menu_dismissed"}));
  EXPECT_TRUE(cef_sim::ledger().clean()) << cef_sim::ledger().describe();
}

class AcceleratorTest : public ViewsTest {};

// An accelerator reaches the window's delegate with its command id; a closed window hears none.
TEST_F(AcceleratorTest, AcceleratorReachesTheWindowDelegateWhileTheWindowIsOpen) {
  TestWindowDelegate delegate;
  // Answers 1 only for command 3, so the two accelerators below are heard as {1, 0}.
  delegate.api.on_accelerator = [](cef_window_delegate_t*, cef_window_t* window, int command_id) {
    events().add("on_accelerator " + std::to_string(command_id));
    release(window);
    return command_id == 3 ? 1 : 0;
  };
  cef_window_t* window = cef_window_create_top_level(delegate.give());
  ASSERT_NE(window, nullptr);
  std::vector<int> answers;
  auto keep = [&answers](int answer) { answers.push_back(answer); };
  // The two accelerators are posted, and their answers arrive in the order they were sent.
  cef_sim::accelerator(window, 3, keep);
  cef_sim::accelerator(window, 4, keep);
  ASSERT_TRUE(cef_sim::pump_until([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<int>{1, 0}));
  EXPECT_EQ(events().count("on_accelerator 3") + events().count("on_accelerator 4"), 2u);

  cef_sim::user_close(window);
  // This test's window is the first entry in the list `cef_sim::windows()` returns.
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[0].closed; }));
  // After the close neither the slot nor the answer callback runs; one pump is enough to show that
  // nothing arrives.
  cef_sim::accelerator(window, 5, keep);
  cef_sim::pump();
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(events().count("on_accelerator 5"), 0u);
  // Drops the creation reference, the test's last one; the delegate's count must then be zero.
  release(window);
  EXPECT_EQ(delegate.refs, 0);
}

} // namespace
} // namespace cef_test
