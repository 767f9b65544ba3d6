#include "runtime/cef_impl/navigation_filter.h"

namespace runtime {

// Every navigation goes on until the filter is consulted here.
int allow_navigation(const SharedNavigationFilter& /*filter*/, cef_frame_t* /*frame*/,
                     cef_request_t* /*request*/) {
  return 0;
}

void handle_render_view_ready(const SharedRecoveryState& /*state*/, cef_browser_t* /*browser*/) {}

} // namespace runtime
