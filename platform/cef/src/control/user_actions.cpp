// Test control's user actions on a window (posted, UI thread).
#include "control/user_actions.h"
#include "cef_sim/control.h"

#include "core/engine.h"
#include "core/event_log.h"
#include "core/posting.h"
#include "views/registry.h"
#include "views/window_model.h"

#include <string>

namespace cef_engine {

void user_window_action(cef_window_t* window, const char* action,
                        std::function<void(const std::shared_ptr<WindowState>&)> run) {
  std::shared_ptr<WindowState> w = window_state(window);
  log_call(std::string("cef_sim::") + action);
  // The call is logged even for an unknown window. Such a window gets a BadArgument finding, and
  // nothing is posted.
  if (!w) {
    record(Finding::BadArgument, action, "cef_window_t", "not a window");
    return;
  }
  post_ui([w, action, run = std::move(run)] {
    // The state is checked when the task runs, not when it is posted. A window that closes in
    // between gets no action and no "user" event.
    if (w->life == Life::Open) {
      log_event("user", {{"action", action}, {"window", window_number(*w)}});
      run(w);
    }
  });
}

} // namespace cef_engine
