/*
 * Adapts the framework's application and webview windows to the SetupApp and ScriptTarget
 * interfaces that setup_hook works with. The returned hook owns the bootstrap script and wraps the
 * app in a FrameworkApp only for that call.
 */
#include "framework_hook.h"

#include "setup_hook.h"

#include <memory>
#include <optional>
#include <utility>

namespace orbel_sigmo {
namespace {

class FrameworkWebview final : public ScriptTarget {
public:
  explicit FrameworkWebview(wendra::WebviewWindow window) : window_(std::move(window)) {}

  sigmo::Result<sigmo::Unit, wendra::RuntimeError>
  run_script_in_webview(std::string script) override {
    return window_.eval(std::move(script));
  }

private:
  wendra::WebviewWindow window_;
};

class FrameworkApp final : public SetupApp {
public:
  explicit FrameworkApp(wendra::App& app) : app_(app) {}

  std::unique_ptr<ScriptTarget> webview_window(std::string_view label) override {
    // An unknown label yields null rather than an error; a found window is moved into an adapter
    // that the caller owns.
    std::optional<wendra::WebviewWindow> window = app_.get_webview_window(label);
    if (!window)
      return nullptr;
    return std::make_unique<FrameworkWebview>(std::move(*window));
  }

private:
  wendra::App& app_;
};

} // namespace

wendra::SetupHook framework_setup_hook(std::string bootstrap_script) {
  return [script = std::move(bootstrap_script)](
             wendra::App& app) mutable -> sigmo::Result<sigmo::Unit, std::string> {
    FrameworkApp adapter(app);
    return setup_hook(std::move(script), adapter);
  };
}

} // namespace orbel_sigmo
