// The cookie visitor (`CookieVisitor`, a `cef_cookie_visitor_t`): the engine hands it the cookies
// of one listing, one call per cookie, and it answers the listing's reply channel once with the
// records it collected.
//
// It answers after the cookie the engine counts as the last, or, when the engine lets it go
// before that (an empty store reports no cookie at all), at its release with what it holds. The
// answer is sent after the collected list's lock is given back, so an asker that is woken never
// waits on it.
//
// Threads: the engine calls `visit` and releases the visitor on any thread (UI, I/O or a posted
// task); the collected list and the answered flag are guarded by the visitor's own mutex.
#pragma once

#include "runtime/lib/reply.h"

#include "cef_api/cef_api.h"
#include "wendra/cookie.h"

#include <vector>

namespace runtime {

using CookieList = std::vector<wendra::CookieRecord>;

// A visitor with one reference, for one listing of all cookies or of one URL's; `reply` is its own
// share of the sending end. The two differ only in the listing they serve.
cef_cookie_visitor_t* make_cookie_visitor_all(ReplyTo<CookieList> reply);
cef_cookie_visitor_t* make_cookie_visitor_url(ReplyTo<CookieList> reply);

// The framework's record of a cookie the engine reports: domain and path absent when empty,
// secure and http-only present (and true) only for an engine flag of 1.
wendra::CookieRecord cookie_record_from_engine(const cef_cookie_t& cookie);

} // namespace runtime
