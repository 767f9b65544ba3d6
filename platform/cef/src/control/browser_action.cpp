/*
 * Checks the browser pointer on the caller's thread, then posts the work to the UI thread, where
 * the browser's state is checked again just before the work runs.
 */
#include "control/browser_action.h"
#include "cef_sim/control.h"

#include "browser/browser_objects.h"
#include "core/event_log.h"
#include "core/ledger.h"
#include "core/posting.h"

#include <string>

namespace cef_engine {

void post_browser_event(cef_browser_t* browser, const char* action, BrowserEvent kind,
                        std::function<void(const std::shared_ptr<BrowserState>&)> work) {
  log_call(std::string("cef_sim::") + action);
  std::shared_ptr<BrowserState> b = browser_state(browser);
  if (!b) {
    record(Finding::BadArgument, action, "cef_browser_t", "not a browser");
    return;
  }
  // The state check sits inside the posted task because the browser can change state between
  // posting and running. An event the browser no longer takes is dropped without a record.
  post_ui([b, action, kind, work = std::move(work)] {
    if (kind == BrowserEvent::User) {
      if (!b->accepts_work()) {
        return;
      }
      log_event("user", {{"action", action}, {"browser", b->id}});
    } else if (!b->not_closed()) {
      return;
    }
    work(b);
  });
}

} // namespace cef_engine
