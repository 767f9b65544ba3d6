// Request contexts (their handlers and factories, replaced, removed, released at shutdown) and
// cookies (set, visited in each mode, deleted by the rules), through the C API.
#include "content_fixture.h"

namespace cef_test {
namespace {

using cef_sim::Finding;

// A context the runtime still holds at cef_shutdown gives up its handler and factories there.
TEST_F(ContentTest, ShutdownReleasesWhatAContextTheRuntimeStillHoldsKeeps) {
  cef_request_context_settings_t settings{};
  settings.size = sizeof settings;
  Counted<cef_request_context_handler_t> handler;
  // handler.give() passes one reference, which the context holds.
  cef_request_context_t* context = cef_request_context_create_context(&settings, handler.give());
  ASSERT_NE(context, nullptr);
  TestFactory factory;
  EngineString scheme("sigmo"), domain("app");
  ASSERT_EQ(
      context->register_scheme_handler_factory(context, scheme.get(), domain.get(), factory.give()),
      1);
  // Shutdown releases the handler and the factory while the test still holds the context; the
  // test's own reference is released afterwards.
  shutdown();
  EXPECT_EQ(handler.refs, 0);
  EXPECT_EQ(factory.refs, 0);
  release(context);
}

// Scheme and domain are matched without regard to case. The first factory, under an upper-case
// scheme and a mixed-case domain, is replaced and released by the later "http" registration with
// the lower-case domain. A null factory removes that pair's registration. An empty scheme or an
// injected refusal answers 0 and releases the factory passed in.
TEST_F(ContentTest, RequestContextsReplaceRemoveAndReleaseTheirFactories) {
  cef_request_context_settings_t settings{};
  settings.size = sizeof settings;
  EngineString cache("/tmp/ctx-cache");
  settings.cache_path = *cache.get();
  Counted<cef_request_context_handler_t> handler;
  cef_request_context_t* context = cef_request_context_create_context(&settings, handler.give());
  ASSERT_NE(context, nullptr);
  cef_string_userfree_t path = context->get_cache_path(context);
  EXPECT_EQ(to_utf8(*path), "/tmp/ctx-cache");
  cef_string_userfree_utf16_free(path);

  TestFactory first, second;
  EngineString scheme("HTTP"), domain("Wendra.LocalHost"), lower("wendra.localhost");
  EXPECT_EQ(
      context->register_scheme_handler_factory(context, scheme.get(), domain.get(), first.give()),
      1);
  EXPECT_EQ(
      context->register_scheme_handler_factory(context, lower.get(), lower.get(), second.give()),
      1);
  EXPECT_EQ(first.refs, 1) << "another scheme: both kept";
  EngineString http("http");
  EXPECT_EQ(
      context->register_scheme_handler_factory(context, http.get(), lower.get(), second.give()), 1);
  EXPECT_EQ(first.refs, 0) << "the pair compared without case: replaced and released";
  // second held two references, one per pair, and removing the http pair leaves one.
  EXPECT_EQ(context->register_scheme_handler_factory(context, http.get(), lower.get(), nullptr), 1);
  EXPECT_EQ(second.refs, 1);
  EngineString empty("");
  cef_sim::allow(Finding::BadArgument);
  EXPECT_EQ(
      context->register_scheme_handler_factory(context, empty.get(), lower.get(), first.give()), 0);
  cef_sim::refuse_factory_registration();
  EXPECT_EQ(
      context->register_scheme_handler_factory(context, http.get(), lower.get(), first.give()), 0);
  EXPECT_EQ(first.refs, 0);
  // The global context comes first. The one registration left, whose scheme is the domain itself,
  // is stored in lower case.
  auto infos = cef_sim::request_contexts();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_TRUE(infos[0].global);
  EXPECT_EQ(infos[1].registrations,
            (std::vector<std::string>{"wendra.localhost://wendra.localhost"}));
  release(context);
  EXPECT_EQ(second.refs, 0) << "released with the context";
  EXPECT_EQ(handler.refs, 0);

  cef_sim::fail_global_context();
  EXPECT_EQ(cef_request_context_get_global_context(), nullptr);
  cef_sim::fail_create_context();
  EXPECT_EQ(cef_request_context_create_context(&settings, nullptr), nullptr);
  EXPECT_EQ(cef_request_context_create_context(nullptr, nullptr), nullptr);
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 2u);
}

// A record of size zero is accepted, and each such record adds one RecordSizeZero note; two are
// counted here.
TEST_F(ContentTest, RecordsOfSizeZeroAreAcceptedWithANote) {
  {
    cef_request_context_settings_t settings{};
    EngineString cache("/tmp/ctx-zero");
    settings.cache_path = *cache.get();
    cef_request_context_t* context = cef_request_context_create_context(&settings, nullptr);
    ASSERT_NE(context, nullptr);
    cef_string_userfree_t path = context->get_cache_path(context);
    EXPECT_EQ(to_utf8(*path), "/tmp/ctx-zero");
    cef_string_userfree_utf16_free(path);
    release(context);
  }
  ContentClient client;
  cef_window_info_t info{};
  info.bounds = {0, 0, 800, 600};
  // The lambda keeps the URL string alive only for the synchronous create call.
  cef_browser_t* browser = [&] {
    EngineString blank("about:blank");
    return cef_browser_host_create_browser_sync(&info, client.give(), blank.get(), nullptr, nullptr,
                                                nullptr);
  }();
  ASSERT_NE(browser, nullptr);
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Note::RecordSizeZero), 2u);
  cef_shutdown();
  running = false;
  EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
}

// Copies each cef_string_t from its EngineString, so the cookie points at their text and the
// EngineStrings must outlive it.
cef_cookie_t make_cookie(EngineString& name, EngineString& value, EngineString& domain,
                         EngineString& path) {
  cef_cookie_t c{};
  c.name = *name.get();
  c.value = *value.get();
  c.domain = *domain.get();
  c.path = *path.get();
  return c;
}

// Records each visited cookie as name@domain plus path, then count/total and the thread it ran on.
// It marks the cookie named delete_name for deletion. It answers 0 to stop the visit once count +
// 1 reaches stop_after; with stop_after 1, the first cookie (count 0) already stops it.
struct TestVisitor : Counted<cef_cookie_visitor_t> {
  std::vector<std::string> seen;
  std::string delete_name;
  int stop_after = 1000;
  TestVisitor() {
    api.visit = [](cef_cookie_visitor_t* self, const cef_cookie_t* c, int count, int total,
                   int* remove) {
      auto* v = static_cast<TestVisitor*>(from(self));
      std::string name = to_utf8(c->name);
      v->seen.push_back(name + "@" + to_utf8(c->domain) + to_utf8(c->path) + " " +
                        std::to_string(count) + "/" + std::to_string(total) +
                        (cef_sim::is_io_thread()   ? " io"
                         : cef_sim::is_ui_thread() ? " ui"
                                                   : ""));
      *remove = name == v->delete_name ? 1 : 0;
      return count + 1 < v->stop_after ? 1 : 0;
    };
  }
};

TEST_F(ContentTest, CookiesAreSetVisitedInEachModeAndDeletedByTheRules) {
  cef_cookie_manager_t* cookies = cef_cookie_manager_get_global_manager(nullptr);
  ASSERT_NE(cookies, nullptr);
  TestVisitor empty_store;
  // With nothing stored, the visitor is released at once and never called.
  EXPECT_EQ(cookies->visit_all_cookies(cookies, empty_store.give()), 1);
  EXPECT_EQ(empty_store.refs, 0) << "an empty store releases the visitor at once";

  EngineString a("a"), b("b"), c("c"), v("1"), none(""), dotted(".wendra.localhost"), sub("/app");
  EngineString site("http://wendra.localhost/app/x"), other("https://other.localhost/");
  // An empty domain takes the URL's host and an empty path becomes "/", as the visits show. The
  // second cookie keeps its leading-dot domain and "/app".
  cef_cookie_t first = make_cookie(a, v, none, none);
  cef_cookie_t second = make_cookie(b, v, dotted, sub);
  cef_cookie_t third = make_cookie(c, v, none, none);
  EXPECT_EQ(cookies->set_cookie(cookies, site.get(), &first, nullptr), 1);
  EXPECT_EQ(cookies->set_cookie(cookies, site.get(), &second, nullptr), 1);
  EXPECT_EQ(cookies->set_cookie(cookies, other.get(), &third, nullptr), 1);
  // Same name, domain and path, so the cookie is replaced and the store still holds three.
  EXPECT_EQ(cookies->set_cookie(cookies, site.get(), &first, nullptr), 1) << "replaced";
  EngineString relative("/no-scheme");
  // A URL without a scheme, or a null URL, answers 0 and stores nothing.
  EXPECT_EQ(cookies->set_cookie(cookies, relative.get(), &first, nullptr), 0);
  EXPECT_EQ(cookies->set_cookie(cookies, nullptr, &first, nullptr), 0);
  ASSERT_EQ(cef_sim::cookies().size(), 3u);
  EXPECT_EQ(cef_sim::cookies()[0].domain, "wendra.localhost");
  EXPECT_EQ(cef_sim::cookies()[1].domain, ".wendra.localhost");

  using Mode = cef_sim::CookieVisits;
  // Inside visits during the call, Posted visits later on the UI thread and Io visits on the IO
  // thread. pump_until runs tasks until the visitor is released, which ends each visit. Every mode
  // sees the same three cookies in the same order.
  for (auto [mode, thread] : {std::pair{Mode::Inside, " ui"}, std::pair{Mode::Posted, " ui"},
                              std::pair{Mode::Io, " io"}}) {
    cef_sim::set_cookie_visits(mode);
    TestVisitor all;
    EXPECT_EQ(cookies->visit_all_cookies(cookies, all.give()), 1);
    if (mode == Mode::Inside) {
      EXPECT_EQ(all.refs, 0) << "visited inside the call";
    }
    ASSERT_TRUE(cef_sim::pump_until([&] { return all.refs == 0; }));
    EXPECT_EQ(all.seen,
              (std::vector<std::string>{"a@wendra.localhost/ 0/3" + std::string(thread),
                                        "b@.wendra.localhost/app 1/3" + std::string(thread),
                                        "c@other.localhost/ 2/3" + std::string(thread)}));
  }
  cef_sim::set_cookie_visits(Mode::Inside);
  TestVisitor by_url;
  by_url.stop_after = 1;
  by_url.delete_name = "a";
  // Visiting by URL sees only the two cookies for that URL; the visitor deletes a and then stops.
  EXPECT_EQ(cookies->visit_url_cookies(cookies, site.get(), 1, by_url.give()), 1);
  EXPECT_EQ(by_url.seen, (std::vector<std::string>{"a@wendra.localhost/ 0/2 ui"}))
      << "0 from the visitor stops the visit";
  EXPECT_EQ(cef_sim::cookies().size(), 2u) << "the visitor deleted a";

  // Deleting by URL and name touches only cookies of that URL. So c, set for the other URL, stays,
  // though the call still answers 1.
  EXPECT_EQ(cookies->delete_cookies(cookies, site.get(), c.get(), nullptr), 1);
  EXPECT_EQ(cef_sim::cookies().size(), 2u) << "c does not belong to the URL";
  // A null URL deletes by name across the whole store; a null name as well deletes everything.
  EXPECT_EQ(cookies->delete_cookies(cookies, nullptr, c.get(), nullptr), 1);
  EXPECT_EQ(cef_sim::cookies().size(), 1u);
  EXPECT_EQ(cookies->delete_cookies(cookies, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(cef_sim::cookies().empty());
  release(cookies);
  // An injected failure makes the next global-manager request answer null.
  cef_sim::fail_cookie_manager();
  EXPECT_EQ(cef_cookie_manager_get_global_manager(nullptr), nullptr);
}

} // namespace
} // namespace cef_test
