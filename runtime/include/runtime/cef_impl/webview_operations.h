// The web-view operations other than geometry and cookies: notice listeners, script and
// navigation in the main frame, history, printing, focus, zoom, visibility, background colour,
// the current URL, the DevTools target id, direct use of the browser, closing a web view and
// moving it to another window.
//
// Each finds its web view by the window id and web-view id it names. Most work on a copy of the
// entry taken under the table's read lock and call the engine after the lock is gone; closing
// and moving write the table and make their engine and Windows calls after giving the lock
// back, since those calls may end a browser or a window at once and come back to write it.
//
// UI thread only.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/webview_request.h"
#include "runtime/cef_impl/window_entry.h"
#include "runtime/lib/shared_state.h"

#include "cef_api/cef_api.h"
#include "wendra/window_notice.h"

#include <cstdint>
#include <optional>
#include <string>

namespace runtime {

// The web view a request names.
struct WebviewTarget {
  const SharedRuntimeState& state;
  std::uint32_t window_id = 0;
  std::uint32_t webview_id = 0;

  // A copy of the web view's entry; none when the window or the web view is missing.
  std::optional<WebviewEntry> read() const;
  // The web view's browser; empty when it or its browser is missing.
  EngineRef<cef_browser_t> browser() const;
};

// The main frame of the web view's browser; empty when the web view, its browser or the frame
// is missing.
EngineRef<cef_frame_t> webview_main_frame(const WebviewTarget& target);
// The frame's URL; empty text when the engine gives none.
std::string frame_url(const EngineRef<cef_frame_t>& frame);

// The first entry with the id, taken out of the window's list (the others keep their order);
// none when the window holds no such web view.
std::optional<WebviewEntry> take_webview_from_window(WindowEntry& window, std::uint32_t webview_id);

// Stored in the window's registry for the web-view id (the window need not hold that web view),
// replacing one with the same listener id; dropped uncalled when the window is missing.
void add_webview_notice_listener(const WebviewTarget& target, std::uint32_t listener_id,
                                 wendra::WebviewNoticeListener listener);

void run_script(const WebviewTarget& target, const std::string& script);
void load_url(const WebviewTarget& target, const std::string& url);
void reload_page(const WebviewTarget& target);
void history_back(const WebviewTarget& target);
void history_forward(const WebviewTarget& target);
void can_history_back(const WebviewTarget& target, const ReplyTo<bool>& reply);
void can_history_forward(const WebviewTarget& target, const ReplyTo<bool>& reply);
void print_webview(const WebviewTarget& target);
void focus_webview(const WebviewTarget& target);
// The level reaches the engine unchanged.
void set_webview_zoom(const WebviewTarget& target, double level);
void set_webview_visible(const WebviewTarget& target, bool visible);
// None is opaque white; only a browser view has a background to set.
void set_webview_background_color(const WebviewTarget& target,
                                  const std::optional<wendra::Color>& color);
void current_url(const WebviewTarget& target, const ReplyTo<std::string>& reply);
void native_target_id_of(const WebviewTarget& target,
                         const ReplyTo<std::optional<std::string>>& reply);
// Called once with the browser, or released uncalled.
void with_browser(const WebviewTarget& target, BrowserCallable callable);

// Removes the web view from its window and its listeners from the window's registry, then
// destroys a native browser's host window. A window left without web views ends: a Views
// window is closed without asking, a browser window is gone at once.
void close_webview(const WebviewTarget& target);
// Moves the web view to the end of another Views window's list and its native host window under
// that window, keeping its place. `FailedToSendMessage` when either window or the web view is
// missing, the target is a browser window, or the source is one (its only browser cannot leave
// it).
void reparent_webview(const WebviewTarget& target, std::uint32_t new_window_id,
                      const ReplyTo<void>& reply);

} // namespace runtime
