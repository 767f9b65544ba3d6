#include "runtime/cef_impl/window_requests.h"

#include "runtime/cef_impl/window_changes.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_queries.h"
#include "runtime/cef_impl/window_target.h"
#include "runtime/lib/thread_identity.h"

#include <optional>
#include <utility>
#include <variant>

namespace runtime {

// Closing hands over before any lock is taken: the close sequence takes what it needs and may
// come back into the table. Every other kind works on a copy of what it needs of the window,
// taken under the table's read lock, and its payload goes with the request when it returns.
void apply_window_request(const SharedRuntimeState& state, std::uint32_t window_id,
                          WindowRequest request) {
  assert_ui_thread();
  auto& kind = request.kind;
  if (std::holds_alternative<WindowRequest::Close>(kind)) {
    request_window_close(window_id, state.windows, state.app_event_callback);
    return;
  }
  if (std::holds_alternative<WindowRequest::Destroy>(kind)) {
    close_window_by_id(window_id, state.windows);
    return;
  }
  if (auto* add = std::get_if<WindowRequest::AddNoticeListener>(&kind)) {
    add_window_notice_listener(window_id, state.windows, add->listener_id,
                               std::move(add->listener));
    return;
  }
  if (is_ignored_window_change(kind) || answer_windowless_query(kind)) {
    return;
  }
  const std::optional<WindowTarget> target = read_window_target(state, window_id);
  if (answer_window_query(kind, target)) {
    return;
  }
  if (target) {
    apply_window_change(kind, *target);
  }
}

} // namespace runtime
