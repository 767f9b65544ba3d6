// WebviewDispatcher: the framework's handle to one web view. Every operation becomes one
// `WebviewRequest` addressed to (the window that holds the web view, the web view's id),
// carried to the UI thread as `UiMessage::ToWebview`. Operations without an answer post and
// return the posting result; the asks wait for the UI thread's answer without a time limit
// (inline, and so at once, on the UI thread itself).
//
// Threads: any. Copies share the window cell, so a reparenting through one copy moves every
// copy to the new window; the cell keeps the web view's operations in order with a reparenting
// (webview_window_cell.h). The dispatcher refers to the web view by ids only and stays usable
// after it is gone: asks then answer `FailedToSendMessage`, the rest has no effect.
#pragma once

#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/reply.h"
#include "runtime/lib/webview_window_cell.h"

#include "wendra/units.h"
#include "wendra/window_notice.h"

#include <cstdint>
#include <optional>
#include <string>

namespace runtime {

struct WebviewDispatcher {
  UiDispatchHandle handle;
  WebviewWindowCell window_id;
  std::uint32_t webview_id = 0;
};

// Registers a listener for the web view's notices; answers its id, drawn from the counter shared
// by the listeners of all web views. A listener for a web view that does not exist is released
// uncalled on the UI thread.
std::uint32_t send_webview_listener(const WebviewDispatcher& dispatcher,
                                    wendra::WebviewNoticeListener listener);

// Has the web view's main frame evaluate the script once.
PostResult run_script_in_webview(const WebviewDispatcher& dispatcher, std::string script);
PostResult send_webview_print(const WebviewDispatcher& dispatcher);
PostResult send_webview_close(const WebviewDispatcher& dispatcher);
PostResult send_webview_show(const WebviewDispatcher& dispatcher);
PostResult send_webview_hide(const WebviewDispatcher& dispatcher);
PostResult send_webview_set_position(const WebviewDispatcher& dispatcher,
                                     wendra::Position position);
PostResult send_webview_set_size(const WebviewDispatcher& dispatcher, wendra::Size size);
PostResult send_webview_focus(const WebviewDispatcher& dispatcher);
PostResult send_webview_auto_resize(const WebviewDispatcher& dispatcher, bool enabled);
PostResult send_webview_zoom(const WebviewDispatcher& dispatcher, double level);
// None means opaque white.
PostResult send_webview_background_color(const WebviewDispatcher& dispatcher,
                                         std::optional<wendra::Color> color);
PostResult send_clear_browsing_data(const WebviewDispatcher& dispatcher);

// Physical pixels. `FailedToSendMessage`: no such web view; `FailedToReceiveMessage`: the
// request was destroyed unanswered (the loop ended first).
Reply<wendra::PhysicalPosition> ask_webview_position(const WebviewDispatcher& dispatcher);
Reply<wendra::PhysicalSize> ask_webview_size(const WebviewDispatcher& dispatcher);

// Moves the web view into another window; on success every copy of the dispatcher addresses
// that window from then on. On any error the window id stays as it was.
Reply<void> ask_webview_reparent(const WebviewDispatcher& dispatcher, std::uint32_t new_window_id);

} // namespace runtime
