// Cookie access through `apply_webview_request` and the engine's cookie store, with the engine's
// visits posted, made inside the call, or made on its I/O thread; and the cookie visitor driven
// the way the engine drives it, for its single answer.
#include "webview_ops_fixture.h"

#include "runtime/cef_impl/cookie/cookie_visitor.h"
#include "runtime/cef_impl/engine_string.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing_support::app_window;
using testing_support::apply;
using testing_support::ask;
using testing_support::browser_of;
using testing_support::kStartPage;
using testing_support::page_loaded;
using testing_support::post_exit;
using testing_support::WebviewOpsTest;
using wendra::CookieRecord;
using Request = WebviewRequest;

// Sets only the fields these tests compare; expiry, path, same-site and http_only stay at their
// defaults unless set by hand.
CookieRecord record(std::string name, std::string value, std::optional<std::string> domain = {},
                    std::optional<bool> secure = {}) {
  CookieRecord r;
  r.name = std::move(name);
  r.value = std::move(value);
  r.domain = std::move(domain);
  r.secure = secure;
  return r;
}

// One string per stored cookie, for example "a=1 wendra.localhost/ secure": name=value, domain
// joined to path, then the flags.
std::string describe(const cef_sim::CookieInfo& c) {
  return c.name + "=" + c.value + " " + c.domain + c.path + (c.secure ? " secure" : "") +
         (c.httponly ? " httponly" : "");
}

// Reads the simulated engine's cookie list directly, bypassing the runtime, so it shows what the
// engine keeps.
std::vector<std::string> store() {
  std::vector<std::string> all;
  for (const cef_sim::CookieInfo& c : cef_sim::cookies()) {
    all.push_back(describe(c));
  }
  return all;
}

class CookieAccess : public WebviewOpsTest,
                     public testing::WithParamInterface<cef_sim::CookieVisits> {};

TEST_P(CookieAccess, PutListAndRemoveThroughTheEnginesStore) {
  // The same test runs for each visit mode, so the results must not depend on how the engine calls
  // the visitor.
  cef_sim::set_cookie_visits(GetParam());
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t w = created.window_id;
    const std::uint32_t v = created.webview->dispatcher.webview_id;
    EngineRef<cef_browser_t> browser = browser_of(handle, w, v);
    // pump_until runs the simulated engine until the start page reports loaded, or returns false.
    ASSERT_TRUE(cef_sim::pump_until([&] { return page_loaded(browser.get(), kStartPage); }));
    auto list_all = [&] {
      return ask<CookieList>(handle, w, v, [](auto r) { return Request::ListCookies{r}; });
    };

    auto empty = list_all();
    ASSERT_TRUE(empty && empty->ok()) << "an empty store answers too";
    EXPECT_TRUE(empty->value().empty());

    CookieRecord secure = record("a", "1", ".wendra.localhost", true);
    secure.expiry = wendra::EndOfSession{};
    secure.same_site = wendra::SameSite::Strict;
    apply(handle, w, v, Request::PutCookie{secure});
    apply(handle, w, v, Request::PutCookie{record("b", "2")});
    apply(handle, w, v, Request::PutCookie{record("c", "3", "..wendra.localhost", false)});
    // From the expected store: ".wendra.localhost" comes back without its dot, the domainless "b"
    // lands on wendra.localhost, "..wendra.localhost" keeps one dot, and every path becomes "/";
    // same-site and expiry do not show in these strings.
    EXPECT_THAT(store(), ElementsAre("a=1 wendra.localhost/ secure", "b=2 wendra.localhost/",
                                     "c=3 .wendra.localhost/"));

    auto all = list_all();
    ASSERT_TRUE(all && all->ok());
    // Listed records carry the stored domain and path, not the ones put, so the expected records
    // are rebuilt from the store.
    CookieRecord a = record("a", "1", "wendra.localhost", true);
    a.path = "/";
    CookieRecord b = record("b", "2", "wendra.localhost");
    b.path = "/";
    CookieRecord c = record("c", "3", ".wendra.localhost");
    c.path = "/";
    EXPECT_THAT(all->value(), ElementsAre(a, b, c)) << "in visiting order";

    // For a URL: the engine leaves out the secure cookie on http; "c" matches by its domain.
    auto for_url = ask<CookieList>(handle, w, v, [](auto r) {
      return Request::ListCookiesForUrl{sigmo::Url::parse("http://wendra.localhost/x").value(), r};
    });
    ASSERT_TRUE(for_url && for_url->ok());
    EXPECT_THAT(for_url->value(), ElementsAre(b, c));

    // Only the name is used to remove.
    apply(handle, w, v, Request::RemoveCookie{record("a", "whatever", "elsewhere.test")});
    EXPECT_THAT(store(), ElementsAre("b=2 wendra.localhost/", "c=3 .wendra.localhost/"));
    post_exit(handle);
  });
}

INSTANTIATE_TEST_SUITE_P(Visits, CookieAccess,
                         testing::Values(cef_sim::CookieVisits::Posted,
                                         cef_sim::CookieVisits::Inside, cef_sim::CookieVisits::Io));

TEST_F(WebviewOpsTest, WithoutACookieManagerListsAreEmptyAndWritesDoNothing) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t w = created.window_id;
    const std::uint32_t v = created.webview->dispatcher.webview_id;
    // From here the engine gives no cookie manager; the put, the remove and the list below must
    // all cope.
    cef_sim::fail_cookie_manager(3);
    cef_sim::clear_calls();
    apply(handle, w, v, Request::PutCookie{record("a", "1")});
    apply(handle, w, v, Request::RemoveCookie{record("a", "1")});
    // Without a manager, put and remove return before asking the frame for its URL.
    EXPECT_TRUE(cef_sim::calls("cef_frame_t::get_url").empty()) << "no URL asked for nothing";
    auto listed = ask<CookieList>(handle, w, v, [](auto r) { return Request::ListCookies{r}; });
    ASSERT_TRUE(listed && listed->ok());
    EXPECT_TRUE(listed->value().empty());
    EXPECT_TRUE(cef_sim::cookies().empty());

    // A web view that does not exist gives no URL; the engine is still asked.
    cef_sim::clear_calls();
    // Web view 999 does not exist, yet the put still reaches set_cookie once, with empty recorded
    // arguments, and stores nothing.
    apply(handle, w, 999, Request::PutCookie{record("a", "1")});
    const std::vector<cef_sim::Call> set = cef_sim::calls("cef_cookie_manager_t::set_cookie");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].arguments, "");
    EXPECT_TRUE(cef_sim::cookies().empty());
    post_exit(handle);
  });
}

// ---- the visitor, driven as the engine drives it ----

struct EngineCookie {
  EngineString name;
  EngineString value;
  EngineString domain;
  EngineString path;
  // raw points into the four strings' records, so it is used only while this object lives.
  cef_cookie_t raw{};

  EngineCookie(std::string n, std::string v, std::string d, std::string p, int secure, int httponly)
      : name(n), value(v), domain(d), path(p) {
    raw.name = name.record();
    raw.value = value.record();
    raw.domain = domain.record();
    raw.path = path.record();
    raw.secure = secure;
    raw.httponly = httponly;
  }
};

TEST_F(WebviewOpsTest, VisitorAnswersOnceAfterTheLastCookieOrAtItsRelease) {
  const EngineCookie first("a", "1", "x.test", "/", 1, 1);
  const EngineCookie second("b", "2", "", "", 2, 0);
  const EngineCookie third("c", "3", "y.test", "/p", 0, 0);

  auto [reply, answers] = sigmo::make_reply_channel<Reply<CookieList>>();
  // The visitor is built from the sender; once the test's own share is dropped, releasing the
  // visitor disconnects the channel.
  auto visitor = EngineRef<cef_cookie_visitor_t>::adopt(make_cookie_visitor_all(reply));
  reply = {}; // the request's own share goes with it
  int remove = 7;
  // Indexes 0 and 1 of 3 return 1 to go on and send nothing yet.
  for (auto [cookie, index] : {std::pair{&first, 0}, std::pair{&second, 1}}) {
    EXPECT_EQ(visitor.get()->visit(visitor.get(), &cookie->raw, index, 3, &remove), 1);
    EXPECT_FALSE(answers.try_recv().ok()) << "not before the last";
  }
  // Index 2 of 3 is the last, so this visit sends the whole list.
  EXPECT_EQ(visitor.get()->visit(visitor.get(), &third.raw, 2, 3, &remove), 1);
  EXPECT_EQ(remove, 7) << "the delete flag is left alone";
  auto answer = answers.try_recv();
  ASSERT_TRUE(answer.ok());
  CookieRecord a = record("a", "1", "x.test", true);
  a.path = "/";
  a.http_only = true;
  CookieRecord c = record("c", "3", "y.test");
  c.path = "/p";
  // Conversions seen here: secure 1 gives true while 2 and 0 leave it unset, httponly 1 gives
  // true, and an empty domain or path leaves the field unset.
  EXPECT_THAT(answer.value().value(), ElementsAre(a, record("b", "2"), c));
  visitor.reset();
  // After the answer and the release, nothing more is queued, so exactly one answer was sent.
  EXPECT_EQ(answers.try_recv().error(), sigmo::TryRecvError::Disconnected) << "answered once";

  // Let go early: the answer comes at the release, with what was collected.
  auto [early_reply, early_answers] = sigmo::make_reply_channel<Reply<CookieList>>();
  // A URL visitor, released after two of three visits.
  auto early = EngineRef<cef_cookie_visitor_t>::adopt(make_cookie_visitor_url(early_reply));
  early_reply = {};
  EXPECT_EQ(early.get()->visit(early.get(), &first.raw, 0, 3, nullptr), 1);
  EXPECT_EQ(early.get()->visit(early.get(), nullptr, 1, 3, nullptr), 1) << "no cookie: no record";
  EXPECT_FALSE(early_answers.try_recv().ok());
  // Released before the last index, it still answers with what it collected: "a" only, since the
  // null cookie added nothing.
  early.reset();
  auto late = early_answers.try_recv();
  ASSERT_TRUE(late.ok());
  EXPECT_THAT(late.value().value(), ElementsAre(a));
  EXPECT_EQ(early_answers.try_recv().error(), sigmo::TryRecvError::Disconnected);
}

} // namespace
} // namespace runtime
