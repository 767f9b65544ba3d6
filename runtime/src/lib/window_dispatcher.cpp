/*
 * Posts requests for one window to the UI thread, addressed by the window id kept in the
 * dispatcher. Commands go out through send_window_request and report only whether the post was
 * accepted. Queries build a request holding a reply sender and hand it to ask_ui_thread, which
 * posts it and waits for the answer. The native handle query runs its own channel because its
 * answer type has its own unavailable case in place of a Reply error.
 */
#include "runtime/lib/window_dispatcher.h"

#include <utility>

namespace runtime {
namespace {

// The window id is read from the dispatcher on each call, with no lookup.
UiMessage to_window(const WindowDispatcher& dispatcher, WindowRequest request) {
  return UiMessage{UiMessage::ToWindow{dispatcher.window_id, std::move(request)}};
}

// One query: `Query` is the request kind, whose only member is the reply sender.
template <class Query, class T> Reply<T> ask(const WindowDispatcher& dispatcher) {
  // The lambda is given the reply sender and returns the message to post; posting, refusal and
  // waiting are left to ask_ui_thread.
  return ask_ui_thread<T>(dispatcher.handle, [&](ReplyTo<T> reply) {
    return to_window(dispatcher, WindowRequest{Query{std::move(reply)}});
  });
}

} // namespace

PostResult send_window_request(const WindowDispatcher& dispatcher, WindowRequest request) {
  return post_to_ui_thread(dispatcher.handle, to_window(dispatcher, std::move(request)));
}

std::uint32_t send_window_listener(const WindowDispatcher& dispatcher,
                                   wendra::WindowNoticeListener listener) {
  // Drawn before posting, so a refused post still uses up an id.
  const std::uint32_t id = dispatcher.handle.state.next_window_listener_id.draw();
  // A refused post releases the listener uncalled; the id stays used.
  (void)send_window_request(
      dispatcher, WindowRequest{WindowRequest::AddNoticeListener{id, std::move(listener)}});
  return id;
}

// Each query below differs only in its request kind and answer type; the answer comes from the UI
// thread's handling of that kind.
Reply<double> ask_scale_factor(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::ScaleFactor, double>(dispatcher);
}

Reply<wendra::PhysicalPosition> ask_inner_position(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::InnerPosition, wendra::PhysicalPosition>(dispatcher);
}

Reply<wendra::PhysicalPosition> ask_outer_position(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::OuterPosition, wendra::PhysicalPosition>(dispatcher);
}

Reply<wendra::PhysicalSize> ask_inner_size(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::InnerSize, wendra::PhysicalSize>(dispatcher);
}

Reply<wendra::PhysicalSize> ask_outer_size(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::OuterSize, wendra::PhysicalSize>(dispatcher);
}

Reply<bool> ask_is_fullscreen(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsFullscreen, bool>(dispatcher);
}

Reply<bool> ask_is_minimized(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsMinimized, bool>(dispatcher);
}

Reply<bool> ask_is_maximized(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsMaximized, bool>(dispatcher);
}

Reply<bool> ask_is_focused(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsFocused, bool>(dispatcher);
}

Reply<bool> ask_is_decorated(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsDecorated, bool>(dispatcher);
}

Reply<bool> ask_is_resizable(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsResizable, bool>(dispatcher);
}

Reply<bool> ask_is_maximizable(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsMaximizable, bool>(dispatcher);
}

Reply<bool> ask_is_minimizable(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsMinimizable, bool>(dispatcher);
}

Reply<bool> ask_is_closable(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsClosable, bool>(dispatcher);
}

Reply<bool> ask_is_visible(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsVisible, bool>(dispatcher);
}

Reply<std::string> ask_title(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::Title, std::string>(dispatcher);
}

Reply<std::optional<wendra::MonitorRecord>>
ask_current_monitor(const WindowDispatcher& dispatcher) {
  // An empty optional inside an ok Reply is an answer in its own right, distinct from an error
  // Reply.
  return ask<WindowRequest::CurrentMonitor, std::optional<wendra::MonitorRecord>>(dispatcher);
}

Reply<std::optional<wendra::MonitorRecord>>
ask_primary_monitor(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::PrimaryMonitor, std::optional<wendra::MonitorRecord>>(dispatcher);
}

Reply<std::optional<wendra::MonitorRecord>>
ask_monitor_from_point(const WindowDispatcher& dispatcher, double x, double y) {
  using Answer = std::optional<wendra::MonitorRecord>;
  // Written out instead of using ask, because this request carries the point's coordinates
  // alongside the reply sender.
  return ask_ui_thread<Answer>(dispatcher.handle, [&](ReplyTo<Answer> reply) {
    return to_window(dispatcher,
                     WindowRequest{WindowRequest::MonitorFromPoint{x, y, std::move(reply)}});
  });
}

Reply<std::vector<wendra::MonitorRecord>>
ask_available_monitors(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::AvailableMonitors, std::vector<wendra::MonitorRecord>>(dispatcher);
}

Reply<wendra::WindowTheme> ask_theme(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::Theme, wendra::WindowTheme>(dispatcher);
}

Reply<bool> ask_is_enabled(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsEnabled, bool>(dispatcher);
}

Reply<bool> ask_is_always_on_top(const WindowDispatcher& dispatcher) {
  return ask<WindowRequest::IsAlwaysOnTop, bool>(dispatcher);
}

// Not `ask_ui_thread`: its answer is no `Reply`, so a refused post and a request destroyed
// unanswered both become the unavailable error.
wendra::NativeHandleResult ask_native_handle(const WindowDispatcher& dispatcher) {
  auto [sender, receiver] = sigmo::make_reply_channel<wendra::NativeHandleResult>();
  PostResult posted = send_window_request(
      dispatcher, WindowRequest{WindowRequest::NativeHandle{std::move(sender)}});
  if (!posted.ok()) {
    return wendra::HandleUnavailable{};
  }
  // recv blocks this thread until a value arrives or every sender is gone.
  auto answer = receiver.recv();
  if (!answer.ok()) {
    return wendra::HandleUnavailable{};
  }
  return std::move(answer).value();
}

Reply<PhysicalPoint> cursor_position(const UiDispatchHandle&) {
  return PhysicalPoint{0.0, 0.0};
}

void set_app_theme(const UiDispatchHandle&, std::optional<wendra::WindowTheme>) {}

} // namespace runtime
