/*
 * Reads and writes cookies through the engine's global cookie manager; each entry point asserts it
 * runs on the UI thread. The two visit functions answer through a cookie visitor built around the
 * reply. When no manager is available, they answer at once with an empty list, while put_cookie
 * and remove_cookie just return. Writes and deletes target the URL MainFrameUrl returns at call
 * time, or no URL when that is empty.
 */
#include "runtime/cef_impl/cookie/cookie_access.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/lib/thread_identity.h"

#include <string_view>

namespace runtime {
namespace {

EngineRef<cef_cookie_manager_t> global_manager() {
  return EngineRef<cef_cookie_manager_t>::adopt(cef_cookie_manager_get_global_manager(nullptr));
}

// The engine takes no URL when there is none to give.
const cef_string_t* url_or_none(const std::string& url, const EngineString& converted) {
  return url.empty() ? nullptr : converted.get();
}

} // namespace

void visit_all_cookies(const ReplyTo<CookieList>& reply) {
  assert_ui_thread();
  EngineRef<cef_cookie_manager_t> manager = global_manager();
  if (!manager) {
    send_reply(reply, CookieList{});
    return;
  }
  // The visitor sends the reply itself, so nothing more is sent here once the engine holds it.
  auto visitor = EngineRef<cef_cookie_visitor_t>::adopt(make_cookie_visitor_all(reply));
  (void)call_method(manager.get(), &cef_cookie_manager_t::visit_all_cookies,
                    visitor.reference_for_engine());
}

void visit_url_cookies(const sigmo::Url& url, const ReplyTo<CookieList>& reply) {
  assert_ui_thread();
  EngineRef<cef_cookie_manager_t> manager = global_manager();
  if (!manager) {
    send_reply(reply, CookieList{});
    return;
  }
  // Kept until the function ends, so the converted text outlives the engine call.
  const EngineString text(url.serialize());
  // In the call below, the 1 asks the engine to include HTTP-only cookies.
  auto visitor = EngineRef<cef_cookie_visitor_t>::adopt(make_cookie_visitor_url(reply));
  (void)call_method(manager.get(), &cef_cookie_manager_t::visit_url_cookies, text.get(), 1,
                    visitor.reference_for_engine());
}

void put_cookie(const MainFrameUrl& url, const wendra::CookieRecord& cookie) {
  assert_ui_thread();
  EngineRef<cef_cookie_manager_t> manager = global_manager();
  if (!manager) {
    return;
  }
  // Read once, so the emptiness check and the converted text refer to the same URL.
  const std::string target = url();
  const EngineString target_text(target);
  const EngineString name(cookie.name);
  const EngineString value(cookie.value);
  // An absent domain or path is passed to the engine as an empty string.
  const EngineString domain(cookie.bare_domain().value_or(std::string_view{}));
  const EngineString path(cookie.path.value_or(std::string{}));
  // Zero-initialised, so every cookie field not set here stays zero.
  cef_cookie_t engine_cookie{};
  engine_cookie.name = name.record();
  engine_cookie.value = value.record();
  engine_cookie.domain = domain.record();
  engine_cookie.path = path.record();
  // Unset secure and http-only flags count as off.
  engine_cookie.secure = cookie.secure.value_or(false) ? 1 : 0;
  // The write below passes no completion callback, so its outcome is not reported back.
  engine_cookie.httponly = cookie.http_only.value_or(false) ? 1 : 0;
  (void)call_method(manager.get(), &cef_cookie_manager_t::set_cookie,
                    url_or_none(target, target_text), &engine_cookie, nullptr);
}

void remove_cookie(const MainFrameUrl& url, const wendra::CookieRecord& cookie) {
  assert_ui_thread();
  EngineRef<cef_cookie_manager_t> manager = global_manager();
  if (!manager) {
    return;
  }
  const std::string target = url();
  const EngineString target_text(target);
  // Deletes by cookie name for the target URL, again with no completion callback.
  const EngineString name(cookie.name);
  (void)call_method(manager.get(), &cef_cookie_manager_t::delete_cookies,
                    url_or_none(target, target_text), name.get(), nullptr);
}

} // namespace runtime
