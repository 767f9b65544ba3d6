#include "runtime/cef_impl/webview_requests.h"

#include "runtime/cef_impl/request_replies.h"
#include "runtime/lib/thread_identity.h"

#include <utility>

namespace runtime {

void answer_webview_request_missing(WebviewRequest request) {
  answer_missing(request.kind);
}

void apply_webview_request(const SharedRuntimeState&, std::uint32_t, std::uint32_t,
                           WebviewRequest request) {
  assert_ui_thread();
  answer_webview_request_missing(std::move(request));
}

} // namespace runtime
