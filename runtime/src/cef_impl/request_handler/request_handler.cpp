/*
 * Builds the browser's request handler and the resource request handler it gives out for each
 * request. Navigations go through the navigation filter, and render view readiness goes to the
 * recovery state. A terminated renderer is logged to stderr and recovered when an app URL is
 * known. The other slots drop the references the engine passed in and give the answer that leaves
 * the decision to the engine or declines: no credentials, no client certificate choice, no cookie
 * filter, no resource handler and no response filter.
 */
#include "runtime/cef_impl/request_handler/request_handler.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/navigation_filter.h"
#include "runtime/cef_impl/renderer_recovery.h"

#include <array>
#include <cstdio>
#include <utility>

namespace runtime {
namespace {

// What the request handler's slots read: the app URL for recovery, which may be absent, and the
// shared recovery and navigation state.
struct RequestPayload {
  std::optional<sigmo::Url> app_url;
  SharedRecoveryState recovery_state;
  SharedNavigationFilter navigation_filter;
};

using RequestHandler = HandlerBlock<cef_request_handler_t, RequestPayload>;

// self must be a handler made by make_request_handler_object, whose payload sits in the same
// block.
const RequestPayload& payload(cef_request_handler_t* self) {
  return RequestHandler::of(self)->payload;
}

// ---- request handler ----

int on_before_browse(cef_request_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                     cef_request_t* request, int /*user_gesture*/, int /*is_redirect*/) noexcept {
  // Each argument is adopted, so its reference is released when this call returns.
  sigmo::EngineCallbackScope scope;
  auto owned_browser = EngineRef<cef_browser_t>::adopt(browser);
  auto owned_frame = EngineRef<cef_frame_t>::adopt(frame);
  auto owned_request = EngineRef<cef_request_t>::adopt(request);
  // The filter's answer goes straight back to the engine as the result of on_before_browse.
  return allow_navigation(payload(self).navigation_filter, owned_frame.get(), owned_request.get());
}

int on_open_urlfrom_tab(cef_request_handler_t* /*self*/, cef_browser_t* browser, cef_frame_t* frame,
                        const cef_string_t* /*target_url*/,
                        cef_window_open_disposition_t /*target_disposition*/,
                        int /*user_gesture*/) noexcept {
  release_arguments(browser, frame);
  // 0 cancels nothing; the engine goes on with the navigation.
  return 0;
}

// `disable_default_handling` keeps the engine's value.
cef_resource_request_handler_t*
get_resource_request_handler(cef_request_handler_t* /*self*/, cef_browser_t* browser,
                             cef_frame_t* frame, cef_request_t* request, int /*is_navigation*/,
                             int /*is_download*/, const cef_string_t* /*request_initiator*/,
                             int* /*disable_default_handling*/) noexcept {
  sigmo::EngineCallbackScope scope;
  release_arguments(browser, frame, request);
  // A fresh pass-through handler is made for each request, and its reference goes to the engine.
  return make_resource_request_handler();
}

// No credentials: the engine cancels the request that asked for them.
int get_auth_credentials(cef_request_handler_t* /*self*/, cef_browser_t* browser,
                         const cef_string_t* /*origin_url*/, int /*is_proxy*/,
                         const cef_string_t* /*host*/, int /*port*/, const cef_string_t* /*realm*/,
                         const cef_string_t* /*scheme*/, cef_auth_callback_t* callback) noexcept {
  release_arguments(browser, callback);
  return 0;
}

// The request with the certificate error is cancelled.
int on_certificate_error(cef_request_handler_t* /*self*/, cef_browser_t* browser,
                         cef_errorcode_t /*cert_error*/, const cef_string_t* /*request_url*/,
                         cef_sslinfo_t* ssl_info, cef_callback_t* callback) noexcept {
  release_arguments(browser, ssl_info, callback);
  return 0;
}

// No certificate is chosen here; the engine's default applies.
int on_select_client_certificate(cef_request_handler_t* /*self*/, cef_browser_t* browser,
                                 int /*is_proxy*/, const cef_string_t* /*host*/, int /*port*/,
                                 size_t certificates_count,
                                 cef_x509_certificate_t* const* certificates,
                                 cef_select_client_certificate_callback_t* callback) noexcept {
  // Each certificate reference in the array is released since none is kept; a null array is
  // skipped.
  if (certificates != nullptr) {
    for (size_t i = 0; i < certificates_count; ++i) {
      engine_release(certificates[i]);
    }
  }
  release_arguments(callback, browser);
  return 0;
}

void on_render_view_ready(cef_request_handler_t* self, cef_browser_t* browser) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned_browser = EngineRef<cef_browser_t>::adopt(browser);
  // A null browser is ignored.
  if (owned_browser) {
    handle_render_view_ready(payload(self).recovery_state, owned_browser.get());
  }
}

int on_render_process_unresponsive(cef_request_handler_t* /*self*/, cef_browser_t* browser,
                                   cef_unresponsive_process_callback_t* callback) noexcept {
  release_arguments(browser, callback);
  // 0 leaves the unresponsive renderer to the engine's default handling.
  return 0;
}

void on_render_process_terminated(cef_request_handler_t* self, cef_browser_t* browser,
                                  cef_termination_status_t status, int error_code,
                                  const cef_string_t* /*error_string*/) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned_browser = EngineRef<cef_browser_t>::adopt(browser);
  if (!owned_browser) {
    return;
  }
  // Example line: "[wendra-cef] renderer terminated: browser_id=3
  // status=TerminationStatus(TS_PROCESS_CRASHED) error_code=0".
  const int browser_id = call_method(owned_browser.get(), &cef_browser_t::get_identifier);
  const std::string line =
      "[wendra-cef] renderer terminated: browser_id=" + std::to_string(browser_id) +
      " status=" + termination_status_text(status) + " error_code=" + std::to_string(error_code) +
      "\n";
  // Written to stderr directly, one line per termination.
  std::fputs(line.c_str(), stderr);
  const RequestPayload& p = payload(self);
  // Recovery is asked for only when an app URL was given; otherwise the log line is all that
  // happens.
  if (p.app_url) {
    request_renderer_recovery(owned_browser.get(), *p.app_url, p.recovery_state,
                              CrashReport::Terminated);
  }
}

// ---- resource-request pass-through ----

struct ResourceRequestPayload {}; // no slot reads one

using ResourceRequestHandler = HandlerBlock<cef_resource_request_handler_t, ResourceRequestPayload>;

cef_cookie_access_filter_t* get_cookie_access_filter(cef_resource_request_handler_t* /*self*/,
                                                     cef_browser_t* browser, cef_frame_t* frame,
                                                     cef_request_t* request) noexcept {
  release_arguments(browser, frame, request);
  // nullptr: no cookie access filter for this request.
  return nullptr;
}

// The callback is released unanswered: the request goes on at once.
cef_return_value_t on_before_resource_load(cef_resource_request_handler_t* /*self*/,
                                           cef_browser_t* browser, cef_frame_t* frame,
                                           cef_request_t* request,
                                           cef_callback_t* callback) noexcept {
  release_arguments(browser, frame, request, callback);
  // RV_CONTINUE lets the load proceed without waiting on the callback.
  return RV_CONTINUE;
}

// None: the engine serves the request, custom-protocol hosts through their factories.
cef_resource_handler_t* get_resource_handler(cef_resource_request_handler_t* /*self*/,
                                             cef_browser_t* browser, cef_frame_t* frame,
                                             cef_request_t* request) noexcept {
  release_arguments(browser, frame, request);
  return nullptr;
}

void on_resource_redirect(cef_resource_request_handler_t* /*self*/, cef_browser_t* browser,
                          cef_frame_t* frame, cef_request_t* request, cef_response_t* response,
                          cef_string_t* /*new_url*/) noexcept {
  // new_url is left untouched, so the redirect goes where the engine sent it.
  release_arguments(browser, frame, request, response);
}

int on_resource_response(cef_resource_request_handler_t* /*self*/, cef_browser_t* browser,
                         cef_frame_t* frame, cef_request_t* request,
                         cef_response_t* response) noexcept {
  // 0: the request is not restarted.
  release_arguments(browser, frame, request, response);
  return 0;
}

cef_response_filter_t* get_resource_response_filter(cef_resource_request_handler_t* /*self*/,
                                                    cef_browser_t* browser, cef_frame_t* frame,
                                                    cef_request_t* request,
                                                    cef_response_t* response) noexcept {
  release_arguments(browser, frame, request, response);
  // nullptr: the response body passes unfiltered.
  return nullptr;
}

void on_resource_load_complete(cef_resource_request_handler_t* /*self*/, cef_browser_t* browser,
                               cef_frame_t* frame, cef_request_t* request, cef_response_t* response,
                               cef_urlrequest_status_t /*status*/,
                               int64_t /*received_content_length*/) noexcept {
  release_arguments(browser, frame, request, response);
}

// `allow_os_execution` keeps the engine's value.
void on_protocol_execution(cef_resource_request_handler_t* /*self*/, cef_browser_t* browser,
                           cef_frame_t* frame, cef_request_t* request,
                           int* /*allow_os_execution*/) noexcept {
  release_arguments(browser, frame, request);
}

} // namespace

// Example: 2 gives "TerminationStatus(TS_PROCESS_CRASHED)"; 9 or -1 fall outside the table and
// give "TerminationStatus(9)" or "TerminationStatus(-1)".
std::string termination_status_text(int value) {
  // Indexes are the status values, so the order must follow cef_termination_status_t.
  static constexpr std::array<const char*, 7> kNames = {
      "TS_ABNORMAL_TERMINATION", "TS_PROCESS_WAS_KILLED", "TS_PROCESS_CRASHED", "TS_PROCESS_OOM",
      "TS_LAUNCH_FAILED",        "TS_INTEGRITY_FAILURE",  "TS_NUM_VALUES"};
  const std::string name =
      value >= 0 && value < static_cast<int>(kNames.size()) ? kNames[value] : std::to_string(value);
  return "TerminationStatus(" + name + ")";
}

cef_request_handler_t* make_request_handler_object(std::optional<sigmo::Url> app_url,
                                                   SharedRecoveryState recovery_state,
                                                   SharedNavigationFilter navigation_filter) {
  // Zero-initialized, so each slot not set below stays null.
  cef_request_handler_t slots{};
  slots.on_before_browse = &on_before_browse;
  slots.on_open_urlfrom_tab = &on_open_urlfrom_tab;
  slots.get_resource_request_handler = &get_resource_request_handler;
  slots.get_auth_credentials = &get_auth_credentials;
  slots.on_certificate_error = &on_certificate_error;
  slots.on_select_client_certificate = &on_select_client_certificate;
  slots.on_render_view_ready = &on_render_view_ready;
  slots.on_render_process_unresponsive = &on_render_process_unresponsive;
  // Both slots share default_release_callback, instantiated for a call that passes a browser.
  slots.on_render_process_responsive =
      &default_release_callback<cef_request_handler_t, cef_browser_t>;
  slots.on_render_process_terminated = &on_render_process_terminated;
  slots.on_document_available_in_main_frame =
      &default_release_callback<cef_request_handler_t, cef_browser_t>;
  return make_handler(slots, RequestPayload{std::move(app_url), std::move(recovery_state),
                                            std::move(navigation_filter)});
}

// Every slot only releases its arguments and gives the engine's default answer, so this handler
// changes nothing about a load.
cef_resource_request_handler_t* make_resource_request_handler() {
  cef_resource_request_handler_t slots{};
  slots.get_cookie_access_filter = &get_cookie_access_filter;
  slots.on_before_resource_load = &on_before_resource_load;
  slots.get_resource_handler = &get_resource_handler;
  slots.on_resource_redirect = &on_resource_redirect;
  slots.on_resource_response = &on_resource_response;
  slots.get_resource_response_filter = &get_resource_response_filter;
  slots.on_resource_load_complete = &on_resource_load_complete;
  slots.on_protocol_execution = &on_protocol_execution;
  return make_handler(slots, ResourceRequestPayload{});
}

} // namespace runtime
