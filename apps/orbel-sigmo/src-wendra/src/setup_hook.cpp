#include "setup_hook.h"

namespace orbel_sigmo {

sigmo::Result<sigmo::Unit, std::string> setup_hook(std::string bootstrap_script, SetupApp& app) {
  if (auto main = app.webview_window("main")) {
    // The page learns the token through "gui_session" as well, so a failed evaluation is only
    // a missed shortcut.
    (void)main->run_script_in_webview(bootstrap_script);
  }
  return sigmo::Unit{};
}

} // namespace orbel_sigmo
