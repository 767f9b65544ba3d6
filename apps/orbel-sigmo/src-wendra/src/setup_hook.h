// The framework's one-shot setup hook: hands the bootstrap script to the web view of window
// "main" once, when the framework has set the application up.
#pragma once

#include "lib/result.h"
#include "wendra/runtime_error.h"

#include <memory>
#include <string>
#include <string_view>

namespace orbel_sigmo {

// One web view as the hook uses it: its main frame can evaluate a script.
class ScriptTarget {
public:
  virtual ~ScriptTarget() = default;
  // Has the web view's main frame evaluate `script` once.
  virtual sigmo::Result<sigmo::Unit, wendra::RuntimeError>
  run_script_in_webview(std::string script) = 0;
};

// What the hook needs of the running application: the web-view window with a label.
class SetupApp {
public:
  virtual ~SetupApp() = default;
  // The web view of the web-view window labelled `label`, or null when there is none.
  virtual std::unique_ptr<ScriptTarget> webview_window(std::string_view label) = 0;
};

// Runs once on the UI thread. Evaluates a copy of the script in window "main"'s web view when
// there is one; a missing window and a failed evaluation are ignored, so it always answers
// success and never stops the framework's set-up. The script is released when it returns.
sigmo::Result<sigmo::Unit, std::string> setup_hook(std::string bootstrap_script, SetupApp& app);

} // namespace orbel_sigmo
