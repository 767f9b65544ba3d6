/*
 * Keeps the process's cookies in memory behind the CEF cookie manager C API.
 * cef_cookie_manager_get_global_manager creates one manager object on first use; the functions in
 * its table set, delete and visit cookies in one Store, guarded by one mutex. A visit copies the
 * matching cookies under the lock and calls the visitor without it, on the thread that test
 * control selects. The shutdown step drops the manager object and keeps the cookies.
 */
#include "content/cookies.h"

#include "core/barrier.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_object.h"
#include "core/engine_strings.h"
#include "core/kept.h"
#include "core/mutex.h"
#include "core/posting.h"
#include "core/process_steps.h"
#include "core/runtime_ref.h"

#include <lib/url.h>

#include <mutex>

namespace cef_engine {
namespace {

// A stored cookie; `raw` keeps the caller's non-string fields, which are handed back on each
// visit.
struct Cookie {
  // Stays the same when set_cookie replaces a cookie, and is what a visitor's removal erases by.
  std::uint64_t serial = 0; // creation order
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure = false;
  bool httponly = false;
  cef_cookie_t raw{}; // the plain fields as given
};

struct Store {
  Mutex mutex; // guards everything below
  std::vector<Cookie> cookies GUARDED_BY(mutex);
  std::uint64_t next_serial GUARDED_BY(mutex) = 1;
  // Created lazily by the global-manager call and dropped by release_cookie_manager.
  cef_cookie_manager_t* manager GUARDED_BY(mutex) = nullptr; // internal reference until shutdown
};

Store& store() {
  static Store* instance = new Store;
  return *instance;
}

// A null or empty URL, an unparsable one, or a scheme other than http/https all answer nullopt.
std::optional<sigmo::Url> http_url(const cef_string_t* url) {
  if (url == nullptr || url->length == 0) {
    return std::nullopt;
  }
  auto parsed = sigmo::Url::parse(read_utf8(url));
  if (!parsed || (parsed.value().scheme() != "http" && parsed.value().scheme() != "https")) {
    return std::nullopt;
  }
  return parsed.value();
}

// A leading dot is ignored. "example.com" matches "example.com" and "a.example.com" but not
// "badexample.com", because the suffix match needs the extra ".".
bool domain_matches(const std::string& cookie_domain, const std::string& host) {
  std::string bare = cookie_domain.starts_with('.') ? cookie_domain.substr(1) : cookie_domain;
  return host == bare || (host.size() > bare.size() && host.ends_with("." + bare));
}

// "/a" matches "/a" and "/a/b" but not "/ab"; "/a/" matches "/a/b".
bool path_matches(const std::string& cookie_path, const std::string& path) {
  if (!path.starts_with(cookie_path)) {
    return false;
  }
  return path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
         path[cookie_path.size()] == '/';
}

bool url_matches(const Cookie& c, const sigmo::Url& url) {
  return domain_matches(c.domain, url.host()) && path_matches(c.path, url.path());
}

// One visit run: the cookies chosen when it starts, each handed to the visitor in order.
void run_visit(std::shared_ptr<Held<cef_cookie_visitor_t>> visitor, std::optional<sigmo::Url> url,
               bool include_http_only) {
  // The choice is made under the lock and the visitor is called without it, so a visitor may call
  // back into the manager.
  std::vector<Cookie> chosen;
  {
    MutexLock lock(store().mutex);
    for (const Cookie& c : store().cookies) {
      // Without a URL (visit_all) every cookie is chosen, secure and HttpOnly ones included.
      if (url && (!url_matches(c, *url) || (c.secure && url->scheme() != "https") ||
                  (c.httponly && !include_http_only))) {
        continue;
      }
      chosen.push_back(c);
    }
  }
  int total = static_cast<int>(chosen.size());
  for (int i = 0; i < total; ++i) {
    const Cookie& c = chosen[static_cast<size_t>(i)];
    // The string fields copied from `raw` point at the setter's memory, so they are zeroed and
    // refilled with fresh strings, which are cleared after each call.
    cef_cookie_t cookie = c.raw;
    cookie.name = {};
    cookie.value = {};
    cookie.domain = {};
    cookie.path = {};
    write_string(&cookie.name, to_utf16(c.name));
    write_string(&cookie.value, to_utf16(c.value));
    write_string(&cookie.domain, to_utf16(c.domain));
    write_string(&cookie.path, to_utf16(c.path));
    int remove = 0;
    int go_on =
        call_slot(visitor->get(), &cef_cookie_visitor_t::visit, "visit",
                  std::to_string(i) + "/" + std::to_string(total), &cookie, i, total, &remove);
    cef_string_utf16_clear(&cookie.name);
    cef_string_utf16_clear(&cookie.value);
    cef_string_utf16_clear(&cookie.domain);
    cef_string_utf16_clear(&cookie.path);
    // Erases by serial. A cookie already deleted erases nothing; one replaced by set_cookie since
    // the copy is erased with its new value.
    if (remove != 0) {
      MutexLock lock(store().mutex);
      std::erase_if(store().cookies, [&](const Cookie& x) { return x.serial == c.serial; });
    }
    if (go_on == 0) {
      break;
    }
  }
  // Releases the visitor once the run ends, whether it ran to the end or was stopped.
  visitor->reset();
}

// Runs a visit where test control says: posted to the UI thread, inside the call, or on I/O.
int start_visit(cef_cookie_visitor_t* visitor_object, const char* fn, std::optional<sigmo::Url> url,
                bool include_http_only) {
  auto visitor = std::make_shared<Held<cef_cookie_visitor_t>>(
      Held<cef_cookie_visitor_t>::take_over(visitor_object, fn));
  if (!*visitor) {
    record(Finding::BadArgument, fn, "cef_cookie_manager_t", "null visitor");
    return 0;
  }
  {
    MutexLock lock(store().mutex);
    // An empty store releases the visitor without a single visit call and still answers 1.
    if (store().cookies.empty()) {
      visitor->reset();
      return 1;
    }
  }
  auto work = [visitor, url, include_http_only] { run_visit(visitor, url, include_http_only); };
  switch (content_settings().cookie_visits) {
  case CookieVisits::Inside:
    work();
    break;
  case CookieVisits::Io:
    post_engine_work(Target::Io, work);
    break;
  case CookieVisits::Posted:
    post_ui(work);
    break;
  }
  return 1;
}

struct ManagerData : Payload {};

int manager_visit_all(cef_cookie_manager_t* self, cef_cookie_visitor_t* visitor) {
  const char* fn = "visit_all_cookies";
  // Takes the visitor over even on failure, so its reference is released on every path.
  if (enter<ManagerData>(self, fn, ThreadRule::Any) == nullptr) {
    Held<cef_cookie_visitor_t>::take_over(visitor, fn);
    return 0;
  }
  return start_visit(visitor, fn, std::nullopt, true);
}

int manager_visit_url(cef_cookie_manager_t* self, const cef_string_t* url, int include_http_only,
                      cef_cookie_visitor_t* visitor) {
  const char* fn = "visit_url_cookies";
  if (enter<ManagerData>(self, fn, ThreadRule::Any, read_utf8(url)) == nullptr) {
    Held<cef_cookie_visitor_t>::take_over(visitor, fn);
    return 0;
  }
  std::optional<sigmo::Url> parsed = http_url(url);
  if (!parsed) {
    Held<cef_cookie_visitor_t>::take_over(visitor, fn);
    return 0;
  }
  return start_visit(visitor, fn, parsed, include_http_only != 0);
}

int manager_set_cookie(cef_cookie_manager_t* self, const cef_string_t* url,
                       const cef_cookie_t* cookie, cef_set_cookie_callback_t* callback) {
  const char* fn = "set_cookie";
  // Takes the callback over before any check, so it is released on every return path.
  auto* data = enter<ManagerData>(self, fn, ThreadRule::Any, read_utf8(url));
  Held<cef_set_cookie_callback_t> held = Held<cef_set_cookie_callback_t>::take_over(callback, fn);
  std::optional<sigmo::Url> parsed = http_url(url);
  if (data == nullptr || !parsed) {
    return 0;
  }
  if (cookie == nullptr) {
    record(Finding::BadArgument, fn, "cef_cookie_manager_t", "null cookie");
    return 0;
  }
  Cookie c;
  c.raw = *cookie;
  c.name = read_utf8(&cookie->name);
  c.value = read_utf8(&cookie->value);
  c.domain = read_utf8(&cookie->domain);
  c.path = read_utf8(&cookie->path);
  c.secure = cookie->secure != 0;
  c.httponly = cookie->httponly != 0;
  // An empty domain defaults to the URL's host, and an empty path defaults to "/".
  if (c.domain.empty()) {
    c.domain = parsed->host();
  }
  if (c.path.empty()) {
    c.path = "/";
  }
  MutexLock lock(store().mutex);
  // A cookie with the same domain, path and name is replaced in place and keeps its serial, so
  // creation order does not change.
  auto same = std::find_if(store().cookies.begin(), store().cookies.end(), [&](const Cookie& x) {
    return x.domain == c.domain && x.path == c.path && x.name == c.name;
  });
  if (same != store().cookies.end()) {
    c.serial = same->serial;
    *same = std::move(c);
  } else {
    c.serial = store().next_serial++;
    store().cookies.push_back(std::move(c));
  }
  return 1;
}

int manager_delete_cookies(cef_cookie_manager_t* self, const cef_string_t* url,
                           const cef_string_t* name, cef_delete_cookies_callback_t* callback) {
  const char* fn = "delete_cookies";
  auto* data = enter<ManagerData>(self, fn, ThreadRule::Any, read_utf8(url));
  Held<cef_delete_cookies_callback_t> held =
      Held<cef_delete_cookies_callback_t>::take_over(callback, fn);
  if (data == nullptr) {
    return 0;
  }
  // An empty URL deletes across all domains, and an empty name deletes every name; both empty
  // clears the store. A URL that is present but not http(s) deletes nothing and answers 0.
  bool has_url = url != nullptr && url->length > 0;
  std::optional<sigmo::Url> parsed = http_url(url);
  if (has_url && !parsed) {
    return 0;
  }
  std::string name_text = read_utf8(name);
  MutexLock lock(store().mutex);
  std::erase_if(store().cookies, [&](const Cookie& c) {
    bool name_ok = name_text.empty() || c.name == name_text;
    return name_ok && (!parsed || url_matches(c, *parsed));
  });
  return 1;
}

// The function order must follow the fields of cef_cookie_manager_t; the leading {} is its base.
constexpr cef_cookie_manager_t kManagerTable = {
    {}, &manager_visit_all, &manager_visit_url, &manager_set_cookie, &manager_delete_cookies};

} // namespace

std::vector<CookieRecord> cookie_records() {
  MutexLock lock(store().mutex);
  std::vector<CookieRecord> infos;
  for (const Cookie& c : store().cookies) {
    infos.push_back({c.name, c.value, c.domain, c.path, c.secure, c.httponly});
  }
  return infos;
}

// Swaps the pointer out under the lock and drops it after the lock is released.
void release_cookie_manager() {
  cef_cookie_manager_t* manager = nullptr;
  {
    MutexLock lock(store().mutex);
    manager = std::exchange(store().manager, nullptr);
  }
  if (manager != nullptr) {
    drop_internal(manager);
  }
}

// Clears the pointer without dropping the object and restarts serials at 1.
void reset_cookies() {
  MutexLock lock(store().mutex);
  store().cookies.clear();
  store().manager = nullptr;
  store().next_serial = 1;
}

namespace {
// Registers the release as a step of shutdown when this static is constructed.
const ProcessStep release_cookie_manager_step(ShutdownStep::ReleaseCookieManager,
                                              &release_cookie_manager);
} // namespace

} // namespace cef_engine

using namespace cef_engine;

extern "C" {

cef_cookie_manager_t* cef_cookie_manager_get_global_manager(cef_completion_callback_t* callback) {
  return exported<cef_cookie_manager_t*>(
      "cef_cookie_manager_get_global_manager", nullptr, [&]() -> cef_cookie_manager_t* {
        const char* fn = "cef_cookie_manager_get_global_manager";
        log_call(fn);
        Held<cef_completion_callback_t> held =
            Held<cef_completion_callback_t>::take_over(callback, fn);
        // Outside the Running phase nothing is created; after shutdown the call is recorded as use
        // after shutdown.
        if (engine_phase() != Phase::Running) {
          record(engine_phase() == Phase::ShutDown ? Finding::UseAfterShutdown : Finding::Misuse,
                 fn, "", "engine not running");
          return nullptr;
        }
        if (consume(Injection::CookieManager)) {
          return nullptr;
        }
        MutexLock lock(store().mutex);
        // Creates the manager under the store's lock, so concurrent first calls get the same
        // object.
        if (store().manager == nullptr) {
          store().manager =
              make_object("cef_cookie_manager_t", kManagerTable, ManagerData{}, Owner::Engine);
        }
        return give_answer(store().manager);
      });
}

} // extern "C"
