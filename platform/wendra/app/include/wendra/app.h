// The framework's application side: the builder with its page-command handler and setup hook,
// the running application as the setup hook sees it, and the run.
#pragma once

#include "wendra/context.h"
#include "wendra/page_command.h"
#include "wendra/runtime_error.h"
#include "wendra/window_notice.h"

#include "lib/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {
struct UiDispatchHandle;
}

namespace wendra {

using sigmo::Unit;

class App;

// Called once, on the UI thread, after the configured windows exist; an error ends the run.
using SetupHook = std::function<sigmo::Result<Unit, std::string>(App&)>;

// What the application hands to `run`. Not shared: one owner, on the main thread.
class Builder {
public:
  // A builder for this system's runtime: its page-command handler handles nothing, its setup
  // hook does nothing and succeeds.
  static Builder with_default_settings();

  // Replaces the handler (the old one is released). See `PageCommandHandler` for its threads.
  Builder& page_command_handler(PageCommandHandler handler);
  // Replaces the hook (the old one is released).
  Builder& setup_hook(SetupHook hook);

  const PageCommandHandler& command_handler() const { return handler_; }
  const SetupHook& hook() const { return hook_; }

  // Hands the parts over to the run.
  PageCommandHandler take_command_handler() && { return std::move(handler_); }
  SetupHook take_setup_hook() && { return std::move(hook_); }

private:
  Builder() = default;

  PageCommandHandler handler_;
  SetupHook hook_;
};

// One window with its web view, as the framework created it for a label. A cheap handle:
// copies address the same web view.
class WebviewWindow {
public:
  struct State; // defined with the run

  explicit WebviewWindow(std::shared_ptr<const State> state) : state_(std::move(state)) {}

  const std::string& label() const;

  // Has the web view's main frame evaluate `script` once; any thread.
  sigmo::Result<Unit, RuntimeError> eval(std::string script) const;

private:
  std::shared_ptr<const State> state_;
};

// The running application, as the setup hook receives it. Lives on the UI thread.
class App {
public:
  struct State; // defined with the run

  explicit App(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // The window and web view created for `label`, or none.
  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;

  // Adds a listener that receives every notice of the window labelled `label`.
  void on_window_notice(std::string label, WindowNoticeListener listener);

  // A clone of the runtime's UI dispatch handle.
  runtime::UiDispatchHandle handle() const;

private:
  std::shared_ptr<State> state_;
};

// Why a run ended without an exit code.
struct RunError {
  std::string message; // printed after "error while running Orbel Sigmo: "
  friend bool operator==(const RunError&, const RunError&) = default;
};

// Runs the application until it ends and answers the exit code of the exit request that ended
// it (0 when the last window's close did). Main thread only; in an engine sub-process it does
// not return.
sigmo::Result<int, RunError> run(Builder builder, Context context);

} // namespace wendra
