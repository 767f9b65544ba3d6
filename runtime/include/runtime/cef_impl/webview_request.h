// WebviewRequest: one operation on one web view, carried to the UI thread inside
// `UiMessage::ToWebview` and consumed there by `apply_webview_request`.
//
// The kinds are numbered by their place in the variant (the 8-bit tag 0 to 30), an order fixed
// for good. A kind that asks for a value owns the sending end of a one-value reply channel and
// answers it once, or drops it with the request. Every other payload is used or released before
// the request's execution ends; a listener or a browser callable that does not reach its web
// view is released uncalled.
//
// Threads: a request has one owner at a time and moves between threads whole. No lock.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/lib/once_callable.h"
#include "runtime/lib/reply.h"

#include "cef_api/cef_api.h"
#include "lib/url.h"
#include "wendra/cookie.h"
#include "wendra/units.h"
#include "wendra/window_notice.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace runtime {

// An owned reference to a web view's browser, opaque to the framework: it can only hand it back
// to runtime code or drop it, which releases the reference (on any thread).
class BrowserHandle {
public:
  BrowserHandle() = default;
  explicit BrowserHandle(EngineRef<cef_browser_t> browser) : browser_(std::move(browser)) {}

  cef_browser_t* get() const { return browser_.get(); }
  explicit operator bool() const { return static_cast<bool>(browser_); }

private:
  EngineRef<cef_browser_t> browser_;
};

using BrowserCallable = OnceCallable<BrowserHandle>;

struct WebviewRequest {
  // 0
  struct AddNoticeListener {
    std::uint32_t listener_id = 0;
    wendra::WebviewNoticeListener listener;
  };
  // 1: evaluated once in the main frame.
  struct RunScript {
    std::string script;
  };
  // 2
  struct ListCookiesForUrl {
    sigmo::Url url;
    ReplyTo<std::vector<wendra::CookieRecord>> reply;
  };
  // 3
  struct ListCookies {
    ReplyTo<std::vector<wendra::CookieRecord>> reply;
  };
  // 4
  struct PutCookie {
    wendra::CookieRecord cookie;
  };
  // 5
  struct RemoveCookie {
    wendra::CookieRecord cookie;
  };
  // 6
  struct LoadUrl {
    std::string url;
  };
  // 7
  struct ReloadPage {};
  // 8
  struct HistoryBack {};
  // 9
  struct CanHistoryBack {
    ReplyTo<bool> reply;
  };
  // 10
  struct HistoryForward {};
  // 11
  struct CanHistoryForward {
    ReplyTo<bool> reply;
  };
  // 12
  struct Print {};
  // 13
  struct CloseWebview {};
  // 14
  struct ShowWebview {};
  // 15
  struct HideWebview {};
  // 16
  struct SetWebviewPosition {
    wendra::Position value;
  };
  // 17
  struct SetWebviewSize {
    wendra::Size value;
  };
  // 18
  struct SetWebviewBounds {
    wendra::Rect value;
  };
  // 19
  struct SetWebviewFocus {};
  // 20: success carries nothing.
  struct Reparent {
    std::uint32_t new_window_id = 0;
    ReplyTo<void> reply;
  };
  // 21
  struct SetWebviewAutoResize {
    bool enabled = false;
  };
  // 22
  struct SetWebviewZoom {
    double level = 0;
  };
  // 23: none means opaque white.
  struct SetWebviewBackgroundColor {
    std::optional<wendra::Color> value;
  };
  // 24
  struct ClearAllBrowsingData {};
  // 25
  struct CurrentUrl {
    ReplyTo<std::string> reply;
  };
  // 26: the DevTools target id, none while it is not known.
  struct NativeTargetId {
    ReplyTo<std::optional<std::string>> reply;
  };
  // 27: position and size, both physical.
  struct WebviewBounds {
    ReplyTo<wendra::Rect> reply;
  };
  // 28
  struct WebviewPosition {
    ReplyTo<wendra::PhysicalPosition> reply;
  };
  // 29
  struct WebviewSize {
    ReplyTo<wendra::PhysicalSize> reply;
  };
  // 30: called once with the web view's browser, or released uncalled.
  struct WithBrowser {
    BrowserCallable callable;
  };

  using Kind =
      std::variant<AddNoticeListener, RunScript, ListCookiesForUrl, ListCookies, PutCookie,
                   RemoveCookie, LoadUrl, ReloadPage, HistoryBack, CanHistoryBack, HistoryForward,
                   CanHistoryForward, Print, CloseWebview, ShowWebview, HideWebview,
                   SetWebviewPosition, SetWebviewSize, SetWebviewBounds, SetWebviewFocus, Reparent,
                   SetWebviewAutoResize, SetWebviewZoom, SetWebviewBackgroundColor,
                   ClearAllBrowsingData, CurrentUrl, NativeTargetId, WebviewBounds, WebviewPosition,
                   WebviewSize, WithBrowser>;
  Kind kind;

  // The kind's number (its tag).
  std::size_t number() const { return kind.index(); }
};

inline constexpr std::size_t kWebviewRequestKinds = std::variant_size_v<WebviewRequest::Kind>;
static_assert(kWebviewRequestKinds == 31);

} // namespace runtime
