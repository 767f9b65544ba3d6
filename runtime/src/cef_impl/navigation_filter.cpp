/*
 * Two UI-thread engine callbacks: one checks a main-frame request's URL against a shared filter,
 * and one, once a render view is ready, clears the pending recovery attempt and schedules the
 * inspector subscription.
 */
#include "runtime/cef_impl/navigation_filter.h"

#include "runtime/cef_impl/crash_observer.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/lib/thread_identity.h"

#include "lib/url.h"

#include <string>

namespace runtime {

int allow_navigation(const SharedNavigationFilter& filter, cef_frame_t* frame,
                     cef_request_t* request) {
  assert_ui_thread();
  if (frame == nullptr || call_method(frame, &cef_frame_t::is_main) == 0) {
    return 0;
  }
  if (filter == nullptr || !*filter || request == nullptr) {
    return 0;
  }
  cef_string_userfree_t url_text = call_method(request, &cef_request_t::get_url);
  // A request without a URL reads as empty text, which does not parse.
  const std::string text = url_text == nullptr ? std::string() : take_userfree_string(url_text);
  auto url = sigmo::Url::parse(text);
  if (!url.ok()) {
    return 0;
  }
  // Filter true gives 0 and false gives 1; subframes, a missing or empty filter and unparsable
  // URLs all gave 0 above.
  return (*filter)(url.value()) ? 0 : 1;
}

void handle_render_view_ready(const SharedRecoveryState& state, cef_browser_t* browser) {
  assert_ui_thread();
  if (browser == nullptr) {
    return;
  }
  auto ours = state.with_lock_unless_poisoned([browser](RecoveryState& s) {
    if (s.browser_id.has_value() &&
        *s.browser_id != call_method(browser, &cef_browser_t::get_identifier)) {
      return false;
    }
    s.pending.reset();
    return true;
  });
  // A poisoned lock still falls through to scheduling; only a different bound browser stops here.
  if (ours.ok() && !ours.value()) {
    return;
  }
  schedule_inspector_subscription(browser, state);
}

} // namespace runtime
