// The cookie kinds of the web-view requests, on the engine's global cookie manager (fetched
// anew each time): listing all cookies or those for one URL, storing one, removing by name.
// Storing and removing take the URL of the web view's main frame; a web view that cannot give
// one (missing, no browser, no frame) leaves the URL out. Without a cookie manager the listings
// answer an empty list at once and storing and removing do nothing.
//
// UI thread. A listing's answer comes from the cookie visitor, possibly after the call returned
// and from another thread.
#pragma once

#include "runtime/cef_impl/cookie/cookie_visitor.h"

#include "lib/url.h"
#include "wendra/cookie.h"

#include <functional>
#include <string>

namespace runtime {

void visit_all_cookies(const ReplyTo<CookieList>& reply);
// HttpOnly cookies included.
void visit_url_cookies(const sigmo::Url& url, const ReplyTo<CookieList>& reply);

// The URL of the web view's main frame, asked only once a cookie manager exists; empty means
// none.
using MainFrameUrl = std::function<std::string()>;

// Only the record's name, value, domain (without one leading "."), path, secure and http-only
// reach the engine.
void put_cookie(const MainFrameUrl& url, const wendra::CookieRecord& cookie);
// Only the record's name is used.
void remove_cookie(const MainFrameUrl& url, const wendra::CookieRecord& cookie);

} // namespace runtime
