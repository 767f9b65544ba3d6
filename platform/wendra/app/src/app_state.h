// What the running application's handles share: the web views the run created, by label, and
// the notice listeners the application added. Private to the framework's run.
//
// UI thread: the run fills the table and adds listeners there, the setup hook reads them there,
// and the runtime delivers notices there. A `WebviewWindow::State` is immutable once made and
// may be used on any thread.
#pragma once

#include "wendra/app.h"

#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/webview_dispatcher.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wendra {

struct WebviewWindow::State {
  std::string label;
  runtime::WebviewDispatcher dispatcher;
};

struct App::State {
  explicit State(runtime::UiDispatchHandle dispatch) : handle(std::move(dispatch)) {}

  runtime::UiDispatchHandle handle;
  std::map<std::string, std::shared_ptr<const WebviewWindow::State>, std::less<>> webviews;
  std::map<std::string, std::vector<WindowNoticeListener>, std::less<>> listeners;

  // Hands `notice` to every listener of `label`, in the order they were added. A listener may add
  // listeners; those hear the next notice.
  void forward(const std::string& label, const WindowNotice& notice) const;
};

} // namespace wendra
