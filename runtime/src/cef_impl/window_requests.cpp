#include "runtime/cef_impl/window_requests.h"

#include "runtime/cef_impl/request_replies.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/lib/thread_identity.h"

#include <utility>
#include <variant>

namespace runtime {

void answer_window_request_missing(WindowRequest request) {
  answer_missing(request.kind);
}

void apply_window_request(const SharedRuntimeState& state, std::uint32_t window_id,
                          WindowRequest request) {
  assert_ui_thread();
  auto& kind = request.kind;
  if (std::holds_alternative<WindowRequest::Close>(kind)) {
    request_window_close(window_id, state.windows, state.app_event_callback);
  } else if (std::holds_alternative<WindowRequest::Destroy>(kind)) {
    close_window_by_id(window_id, state.windows);
  } else if (auto* add = std::get_if<WindowRequest::AddNoticeListener>(&kind)) {
    add_window_notice_listener(window_id, state.windows, add->listener_id,
                               std::move(add->listener));
  } else {
    answer_window_request_missing(std::move(request));
  }
}

} // namespace runtime
