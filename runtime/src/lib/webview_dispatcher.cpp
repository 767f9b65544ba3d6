/*
 * Turns calls on one web view into messages posted to the UI thread, addressed to the window that
 * currently holds the web view. Every send goes through the web view's window cell, which supplies
 * the window id under its own ordering and, while a reparenting is under way, may search the
 * window table instead. Queries post a request that carries a reply sender, then block on the
 * matching receiver once the cell has been left. Reparenting wraps its post and its wait between
 * begin_reparent and finish_reparent, so the cell records the new window only after the UI thread
 * has answered.
 */
#include "runtime/lib/webview_dispatcher.h"

#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/thread_identity.h"

#include <utility>

namespace runtime {
namespace {

// Compares with the UI thread id kept in the dispatcher's handle; the cell uses the answer to
// choose between waiting for reparentings to settle and reading at once.
bool on_dispatchers_ui_thread(const WebviewDispatcher& dispatcher) {
  return current_thread_identity() == dispatcher.handle.ui_thread_id;
}

// The window whose table entry holds the web view. UI thread, where the table is written; a
// table that cannot be read at once tells nothing.
WebviewWindowCell::Locate locator(const WebviewDispatcher& dispatcher) {
  // The lambda captures the dispatcher by reference, so it is only good during the call it is
  // built for; each use here passes it straight into the cell.
  return [&dispatcher]() -> std::optional<std::uint32_t> {
    // try_with_read gives up instead of blocking; a failed read and a web view found in no window
    // both end as nullopt, and the cell then keeps its stored id.
    auto found = dispatcher.handle.state.windows.try_with_read(
        [&](const WindowTable& table) -> std::optional<std::uint32_t> {
          // The first window in table order whose web views include this one is taken.
          for (const auto& [id, window] : table) {
            if (window.find_webview(dispatcher.webview_id) != nullptr) {
              return id;
            }
          }
          return std::nullopt;
        });
    return found.ok() ? std::move(found).value() : std::nullopt;
  };
}

UiMessage to_webview(const WebviewDispatcher& dispatcher, std::uint32_t window_id,
                     WebviewRequest request) {
  return UiMessage{UiMessage::ToWebview{window_id, dispatcher.webview_id, std::move(request)}};
}

// The result is whatever post_to_ui_thread returned inside the cell's callback; off the UI thread
// that post runs under the cell's lock, so it cannot fall between a reparenting's begin and
// finish.
PostResult send(const WebviewDispatcher& dispatcher, WebviewRequest request) {
  PostResult posted;
  dispatcher.window_id.address(
      on_dispatchers_ui_thread(dispatcher), locator(dispatcher), [&](std::uint32_t window_id) {
        posted = post_to_ui_thread(dispatcher.handle,
                                   to_webview(dispatcher, window_id, std::move(request)));
      });
  return posted;
}

// Posts under the cell's order, waits after leaving it.
template <class Query, class T> Reply<T> ask(const WebviewDispatcher& dispatcher) {
  // The sender is moved into the request, so the answer can only come from whoever handles the
  // posted message.
  auto [sender, receiver] = sigmo::make_reply_channel<Reply<T>>();
  PostResult posted = send(dispatcher, WebviewRequest{Query{std::move(sender)}});
  // A refused post returns its error at once instead of waiting on the receiver.
  if (!posted.ok()) {
    return sigmo::Err{std::move(posted).error()};
  }
  return wait_for_reply<T>(receiver);
}

} // namespace

std::uint32_t send_webview_listener(const WebviewDispatcher& dispatcher,
                                    wendra::WebviewNoticeListener listener) {
  // The id comes from a counter in the handle's shared state, not from this web view.
  const std::uint32_t id = dispatcher.handle.state.next_webview_listener_id.draw();
  // A refused post releases the listener uncalled; the id stays used.
  (void)send(dispatcher,
             WebviewRequest{WebviewRequest::AddNoticeListener{id, std::move(listener)}});
  return id;
}

PostResult run_script_in_webview(const WebviewDispatcher& dispatcher, std::string script) {
  return send(dispatcher, WebviewRequest{WebviewRequest::RunScript{std::move(script)}});
}

// This and the other fire-and-forget sends report only whether the post was accepted, not whether
// the web view acted on it.
PostResult send_webview_print(const WebviewDispatcher& dispatcher) {
  return send(dispatcher, WebviewRequest{WebviewRequest::Print{}});
}

PostResult send_webview_close(const WebviewDispatcher& dispatcher) {
  return send(dispatcher, WebviewRequest{WebviewRequest::CloseWebview{}});
}

PostResult send_webview_show(const WebviewDispatcher& dispatcher) {
  return send(dispatcher, WebviewRequest{WebviewRequest::ShowWebview{}});
}

PostResult send_webview_hide(const WebviewDispatcher& dispatcher) {
  return send(dispatcher, WebviewRequest{WebviewRequest::HideWebview{}});
}

PostResult send_webview_set_position(const WebviewDispatcher& dispatcher,
                                     wendra::Position position) {
  return send(dispatcher, WebviewRequest{WebviewRequest::SetWebviewPosition{std::move(position)}});
}

PostResult send_webview_set_size(const WebviewDispatcher& dispatcher, wendra::Size size) {
  return send(dispatcher, WebviewRequest{WebviewRequest::SetWebviewSize{std::move(size)}});
}

PostResult send_webview_focus(const WebviewDispatcher& dispatcher) {
  return send(dispatcher, WebviewRequest{WebviewRequest::SetWebviewFocus{}});
}

PostResult send_webview_auto_resize(const WebviewDispatcher& dispatcher, bool enabled) {
  return send(dispatcher, WebviewRequest{WebviewRequest::SetWebviewAutoResize{enabled}});
}

PostResult send_webview_zoom(const WebviewDispatcher& dispatcher, double level) {
  return send(dispatcher, WebviewRequest{WebviewRequest::SetWebviewZoom{level}});
}

PostResult send_webview_background_color(const WebviewDispatcher& dispatcher,
                                         std::optional<wendra::Color> color) {
  return send(dispatcher, WebviewRequest{WebviewRequest::SetWebviewBackgroundColor{color}});
}

PostResult send_clear_browsing_data(const WebviewDispatcher& dispatcher) {
  return send(dispatcher, WebviewRequest{WebviewRequest::ClearAllBrowsingData{}});
}

Reply<wendra::PhysicalPosition> ask_webview_position(const WebviewDispatcher& dispatcher) {
  return ask<WebviewRequest::WebviewPosition, wendra::PhysicalPosition>(dispatcher);
}

Reply<wendra::PhysicalSize> ask_webview_size(const WebviewDispatcher& dispatcher) {
  return ask<WebviewRequest::WebviewSize, wendra::PhysicalSize>(dispatcher);
}

// The reparenting waits outside the cell's lock: the UI thread may need the cell before it
// answers (another operation of this web view, run by the UI thread meanwhile).
Reply<void> ask_webview_reparent(const WebviewDispatcher& dispatcher, std::uint32_t new_window_id) {
  // Named references instead of structured bindings, which a lambda cannot capture before C++20;
  // the callback below moves the sender.
  auto channel = sigmo::make_reply_channel<Reply<void>>();
  ReplyTo<void>& sender = channel.first;
  sigmo::ReplyReceiver<Reply<void>>& receiver = channel.second;
  PostResult posted;
  // begin_reparent counts a reparenting as under way before the post, so sends from other threads
  // wait in the cell until finish_reparent; its ticket is 0 when new_window_id is the window the
  // web view is already in.
  const WebviewWindowCell::ReparentMark mark = dispatcher.window_id.begin_reparent(
      on_dispatchers_ui_thread(dispatcher), new_window_id, locator(dispatcher),
      [&](std::uint32_t window_id) {
        posted = post_to_ui_thread(
            dispatcher.handle,
            to_webview(dispatcher, window_id,
                       WebviewRequest{WebviewRequest::Reparent{new_window_id, std::move(sender)}}));
      });
  // A refused post is treated as a failed reparenting, so finish_reparent still runs and the
  // under-way count comes back down.
  Reply<void> answer = posted.ok() ? wait_for_reply<void>(receiver)
                                   : Reply<void>(sigmo::Err{std::move(posted).error()});
  // Only an ok answer passes the new id for storing; a failure passes nullopt, yet the count is
  // lowered either way.
  dispatcher.window_id.finish_reparent(mark,
                                       answer.ok() ? std::optional(new_window_id) : std::nullopt);
  return answer;
}

} // namespace runtime
