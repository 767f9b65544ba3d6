/*
 * Implements the application's handles over shared state. A WebviewWindow reads its immutable
 * label and dispatcher and posts scripts to its web view. An App looks up web views and adds
 * notice listeners in the shared App::State on the UI thread. forward walks a snapshot of one
 * label's listeners.
 */
#include "app_state.h"

#include "runtime/lib/thread_identity.h"
#include "runtime/lib/webview_dispatcher.h"

#include <utility>

namespace wendra {

void App::State::forward(const std::string& label, const WindowNotice& notice) const {
  auto found = listeners.find(label);
  if (found == listeners.end())
    return;
  // A copy: a listener that adds listeners must not invalidate the walk.
  const std::vector<WindowNoticeListener> current = found->second;
  for (const WindowNoticeListener& listener : current)
    listener(notice);
}

const std::string& WebviewWindow::label() const {
  return state_->label;
}

sigmo::Result<Unit, RuntimeError> WebviewWindow::eval(std::string script) const {
  // Only the posting is checked here. A posting failure is passed on as the runtime's error, and
  // success carries no value.
  auto posted = runtime::run_script_in_webview(state_->dispatcher, std::move(script));
  if (!posted.ok())
    return sigmo::Err{std::move(posted).error()};
  return Unit{};
}

std::optional<WebviewWindow> App::get_webview_window(std::string_view label) const {
  // With no shared state there is nothing to find, so none comes back before the thread is
  // checked.
  if (!state_)
    return std::nullopt;
  runtime::assert_ui_thread();
  auto found = state_->webviews.find(label);
  if (found == state_->webviews.end())
    return std::nullopt;
  return WebviewWindow(found->second);
}

void App::on_window_notice(std::string label, WindowNoticeListener listener) {
  runtime::assert_ui_thread();
  // operator[] makes an empty list for a new label, so listeners can be added before a window of
  // that label exists.
  state_->listeners[std::move(label)].push_back(std::move(listener));
}

runtime::UiDispatchHandle App::handle() const {
  return runtime::clone_ui_dispatch_handle(state_->handle);
}

} // namespace wendra
