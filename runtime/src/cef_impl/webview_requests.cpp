/*
 * Dispatches one WebviewRequest on the UI thread: apply_webview_request builds a WebviewTarget
 * from the ids, and std::visit hands the request's kind to the matching Apply overload, which
 * forwards to the web view operation, geometry query or cookie function for it. The kinds are
 * taken by non-const reference so listeners, callables and replies can be moved out of the
 * request.
 */
#include "runtime/cef_impl/webview_requests.h"

#include "runtime/cef_impl/cookie/cookie_access.h"
#include "runtime/cef_impl/webview_geometry.h"
#include "runtime/cef_impl/webview_operations.h"
#include "runtime/lib/thread_identity.h"

#include <utility>
#include <variant>

namespace runtime {
namespace {

using Request = WebviewRequest;

// One arm per kind, in the kinds' order.
struct Apply {
  // Refers to the target built in apply_webview_request; an Apply exists only for that one visit.
  const WebviewTarget& target;

  void operator()(Request::AddNoticeListener& k) const {
    add_webview_notice_listener(target, k.listener_id, std::move(k.listener));
  }
  void operator()(Request::RunScript& k) const { run_script(target, k.script); }
  // The cookie listings ignore the target and go by the given url or by every cookie.
  void operator()(Request::ListCookiesForUrl& k) const { visit_url_cookies(k.url, k.reply); }
  void operator()(Request::ListCookies& k) const { visit_all_cookies(k.reply); }
  // Putting and removing cookies receive a callable, not a URL, so the main frame URL is read only
  // when that callable runs.
  void operator()(Request::PutCookie& k) const { put_cookie(main_frame_url(), k.cookie); }
  void operator()(Request::RemoveCookie& k) const { remove_cookie(main_frame_url(), k.cookie); }
  void operator()(Request::LoadUrl& k) const { load_url(target, k.url); }
  void operator()(Request::ReloadPage&) const { reload_page(target); }
  void operator()(Request::HistoryBack&) const { history_back(target); }
  void operator()(Request::CanHistoryBack& k) const { can_history_back(target, k.reply); }
  void operator()(Request::HistoryForward&) const { history_forward(target); }
  void operator()(Request::CanHistoryForward& k) const { can_history_forward(target, k.reply); }
  void operator()(Request::Print&) const { print_webview(target); }
  void operator()(Request::CloseWebview&) const { close_webview(target); }
  void operator()(Request::ShowWebview&) const { set_webview_visible(target, true); }
  void operator()(Request::HideWebview&) const { set_webview_visible(target, false); }
  void operator()(Request::SetWebviewPosition& k) const { set_webview_position(target, k.value); }
  void operator()(Request::SetWebviewSize& k) const { set_webview_size(target, k.value); }
  void operator()(Request::SetWebviewBounds& k) const { set_webview_bounds(target, k.value); }
  void operator()(Request::SetWebviewFocus&) const { focus_webview(target); }
  void operator()(Request::Reparent& k) const {
    reparent_webview(target, k.new_window_id, k.reply);
  }
  void operator()(Request::SetWebviewAutoResize& k) const {
    set_webview_auto_resize(target, k.enabled);
  }
  void operator()(Request::SetWebviewZoom& k) const { set_webview_zoom(target, k.level); }
  void operator()(Request::SetWebviewBackgroundColor& k) const {
    set_webview_background_color(target, k.value);
  }
  void operator()(Request::ClearAllBrowsingData&) const {} // the engine's data stays
  void operator()(Request::CurrentUrl& k) const { current_url(target, k.reply); }
  void operator()(Request::NativeTargetId& k) const { native_target_id_of(target, k.reply); }
  void operator()(Request::WebviewBounds& k) const { webview_bounds(target, k.reply); }
  void operator()(Request::WebviewPosition& k) const { webview_position(target, k.reply); }
  void operator()(Request::WebviewSize& k) const { webview_size(target, k.reply); }
  void operator()(Request::WithBrowser& k) const { with_browser(target, std::move(k.callable)); }

  // The lambda captures this, and with it the target reference, so it must be called before
  // apply_webview_request returns.
  MainFrameUrl main_frame_url() const {
    return [this] { return frame_url(webview_main_frame(target)); };
  }
};

} // namespace

void apply_webview_request(const SharedRuntimeState& state, std::uint32_t window_id,
                           std::uint32_t webview_id, WebviewRequest request) {
  assert_ui_thread();
  const WebviewTarget target{state, window_id, webview_id};
  // request is held by value here, so the visited alternative can be moved from.
  std::visit(Apply{target}, request.kind);
}

} // namespace runtime
