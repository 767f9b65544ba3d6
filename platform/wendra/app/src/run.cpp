// The framework's run: starts the runtime, opens the configured windows when the engine is
// ready, calls the setup hook once, and carries the exit code of the exit request that ended the
// run back to the caller.
#include "app_state.h"
#include "wendra/protocols.h"
#include "wendra/webview_spec.h"

#include "runtime/cef_impl/window_attributes.h"
#include "runtime/cef_impl/window_creation.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/run_loop.h"
#include "runtime/lib/startup.h"
#include "runtime/lib/thread_identity.h"
#include "runtime/lib/ui_message.h"
#include "runtime/lib/window_dispatcher.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace wendra {
namespace {

// Everything the event handler works with. UI thread only: the runtime calls the handler there,
// never twice at once, so nothing here is locked.
class RunSession {
public:
  RunSession(Builder builder, Context context, runtime::UiDispatchHandle handle)
      : hook_(std::move(builder).take_setup_hook()), windows_(std::move(context.windows)),
        default_icon_(context.default_icon),
        page_script_(context.app.page_script_included ? context.page_script : std::string_view{}),
        protocols_{asset_protocol(std::move(context.assets)),
                   command_protocol(
                       std::make_shared<const PermissionTable>(std::move(context.permissions)),
                       std::make_shared<const PageCommandHandler>(
                           std::move(builder).take_command_handler()))},
        handle_(handle), app_(std::make_shared<App::State>(std::move(handle))) {}

  // Never lets an exception out: the runtime's loop is no place for one.
  void handle(RunLoopEvent event) noexcept {
    try {
      dispatch(std::move(event));
    } catch (const std::exception& error) {
      fail(std::string("the application's event handler failed: ") + error.what());
    } catch (...) {
      fail("the application's event handler failed");
    }
  }

  sigmo::Result<int, RunError> outcome() const {
    if (error_)
      return sigmo::Err{*error_};
    return code_;
  }

private:
  void dispatch(RunLoopEvent event) {
    std::visit(
        [this](auto& kind) {
          using Kind = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<Kind, RunLoopEvent::EngineReady>) {
            if (!ready_) {
              ready_ = true;
              start_application();
            }
          } else if constexpr (std::is_same_v<Kind, RunLoopEvent::ExitAsked>) {
            // This application never keeps itself running: the reply stays unsent.
            if (kind.code)
              code_ = *kind.code;
          } else if constexpr (std::is_same_v<Kind, RunLoopEvent::Exit>) {
            release();
          }
          // Window events reached the application's listeners through the listener each
          // window got at creation; idle passes, opened URLs and user payloads mean nothing here.
        },
        event.kind);
  }

  void start_application() {
    for (const WindowConfig& config : windows_) {
      if (config.create)
        open_window(config);
    }
    App app(app_);
    auto hooked = hook_(app);
    hook_ = nullptr; // called once; what it owns goes now
    if (!hooked.ok())
      fail("the setup hook failed: " + std::move(hooked).error());
  }

  void open_window(const WindowConfig& config) {
    NewWindowSpec spec;
    spec.attributes = runtime::window_attributes_from_config(config);
    if (!spec.attributes.icon)
      spec.attributes.icon = default_icon_;
    spec.webview = pending_webview(config, page_script_, protocols_);
    spec.label = config.label;
    // On the UI thread the window and its web view exist when this returns.
    auto created = runtime::post_create_window(*handle_, std::move(spec));
    if (!created.ok()) {
      fail("window \"" + config.label + "\" could not be created: " + created.error().describe());
      return;
    }
    if (created->webview) {
      app_->webviews[config.label] = std::make_shared<const WebviewWindow::State>(
          WebviewWindow::State{config.label, created->webview->dispatcher});
    }
    add_forwarding_listener(created->dispatcher, config.label);
    created_.insert_or_assign(config.label, std::move(*created));
  }

  // One listener per window hands its notices to the application's listeners for the label. It
  // holds the application weakly: the runtime's window table must not keep the application,
  // whose handle keeps the table.
  void add_forwarding_listener(const runtime::WindowDispatcher& window, const std::string& label) {
    std::weak_ptr<const App::State> app = app_;
    runtime::send_window_listener(window, [app, label](const WindowNotice& notice) {
      if (auto state = app.lock())
        state->forward(label, notice);
    });
  }

  // Keeps the first failure and asks the runtime to end the run with code 1.
  void fail(std::string message) {
    if (!error_)
      error_ = RunError{std::move(message)};
    code_ = 1;
    if (handle_)
      (void)runtime::post_to_ui_thread(*handle_,
                                       runtime::UiMessage{runtime::UiMessage::ExitRequest{1}});
  }

  // The runtime's shared state holds this session through the event handler; dropping every
  // handle clone here breaks that cycle.
  void release() {
    created_.clear();
    app_.reset();
    handle_.reset();
  }

  SetupHook hook_;
  std::vector<WindowConfig> windows_;
  Icon default_icon_;
  std::string_view page_script_;
  AppProtocols protocols_;
  std::optional<runtime::UiDispatchHandle> handle_;
  std::shared_ptr<App::State> app_;
  std::map<std::string, runtime::CreatedWindow> created_;
  bool ready_ = false;
  int code_ = 0;
  std::optional<RunError> error_;
};

} // namespace

sigmo::Result<int, RunError> run(Builder builder, Context context) {
  runtime::CefRuntime cef =
      runtime::init_cef_runtime(RuntimeStartArgs{context.app.identifier, {"wendra", "ipc"}, {}});
  auto session = std::make_shared<RunSession>(std::move(builder), std::move(context), cef.handle);
  runtime::run_event_loop(std::move(cef),
                          [session](RunLoopEvent event) { session->handle(std::move(event)); });
  return session->outcome();
}

} // namespace wendra
