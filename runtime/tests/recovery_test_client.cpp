#include "recovery_test_client.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/renderer_recovery.h"

#include "lib/fatal.h"

namespace runtime::testing_support {
namespace {

template <class T> EngineRef<T> own(T* object) {
  return EngineRef<T>::adopt(object);
}

int on_before_browse(cef_request_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                     cef_request_t* request, int, int) noexcept {
  sigmo::EngineCallbackScope scope;
  auto b = own(browser);
  auto f = own(frame);
  auto r = own(request);
  return allow_navigation(payload_of<RecoveryWiring>(self).filter, frame, request);
}

cef_resource_request_handler_t*
get_resource_request_handler(cef_request_handler_t*, cef_browser_t* browser, cef_frame_t* frame,
                             cef_request_t* request, int, int, const cef_string_t*, int*) noexcept {
  auto b = own(browser);
  auto f = own(frame);
  auto r = own(request);
  return nullptr;
}

void on_render_view_ready(cef_request_handler_t* self, cef_browser_t* browser) noexcept {
  sigmo::EngineCallbackScope scope;
  auto b = own(browser);
  handle_render_view_ready(payload_of<RecoveryWiring>(self).state, browser);
}

void on_render_process_terminated(cef_request_handler_t* self, cef_browser_t* browser,
                                  cef_termination_status_t, int, const cef_string_t*) noexcept {
  sigmo::EngineCallbackScope scope;
  auto b = own(browser);
  const RecoveryWiring& wiring = payload_of<RecoveryWiring>(self);
  if (browser != nullptr && wiring.app_url.has_value()) {
    request_renderer_recovery(browser, *wiring.app_url, wiring.state, "OnRenderProcessTerminated");
  }
}

void only_release_browser(cef_request_handler_t*, cef_browser_t* browser) noexcept {
  own(browser);
}

cef_request_handler_t* make_request_handler(const RecoveryWiring& wiring) {
  cef_request_handler_t slots{};
  slots.on_before_browse = &on_before_browse;
  // Never asked of these tests' browsers.
  slots.on_open_urlfrom_tab = [](auto...) noexcept { return 0; };
  slots.get_resource_request_handler = &get_resource_request_handler;
  slots.get_auth_credentials = [](auto...) noexcept { return 0; };
  slots.on_certificate_error = [](auto...) noexcept { return 0; };
  slots.on_select_client_certificate = [](auto...) noexcept { return 0; };
  slots.on_render_view_ready = &on_render_view_ready;
  slots.on_render_process_unresponsive = [](auto...) noexcept { return 0; };
  slots.on_render_process_responsive = &only_release_browser;
  slots.on_render_process_terminated = &on_render_process_terminated;
  slots.on_document_available_in_main_frame = &only_release_browser;
  return make_handler(slots, wiring);
}

template <class H> H* no_handler(cef_client_t*) noexcept {
  return nullptr;
}

cef_request_handler_t* get_request_handler(cef_client_t* self) noexcept {
  return make_request_handler(payload_of<RecoveryWiring>(self));
}

} // namespace

cef_client_t* make_recovery_test_client(RecoveryWiring wiring) {
  cef_client_t slots{};
  slots.get_audio_handler = &no_handler<cef_audio_handler_t>;
  slots.get_command_handler = &no_handler<cef_command_handler_t>;
  slots.get_context_menu_handler = &no_handler<cef_context_menu_handler_t>;
  slots.get_dialog_handler = &no_handler<cef_dialog_handler_t>;
  slots.get_display_handler = &no_handler<cef_display_handler_t>;
  slots.get_download_handler = &no_handler<cef_download_handler_t>;
  slots.get_drag_handler = &no_handler<cef_drag_handler_t>;
  slots.get_find_handler = &no_handler<cef_find_handler_t>;
  slots.get_focus_handler = &no_handler<cef_focus_handler_t>;
  slots.get_frame_handler = &no_handler<cef_frame_handler_t>;
  slots.get_permission_handler = &no_handler<cef_permission_handler_t>;
  slots.get_jsdialog_handler = &no_handler<cef_jsdialog_handler_t>;
  slots.get_keyboard_handler = &no_handler<cef_keyboard_handler_t>;
  slots.get_life_span_handler = &no_handler<cef_life_span_handler_t>;
  slots.get_load_handler = &no_handler<cef_load_handler_t>;
  slots.get_print_handler = &no_handler<cef_print_handler_t>;
  slots.get_render_handler = &no_handler<cef_render_handler_t>;
  slots.get_request_handler = &get_request_handler;
  slots.on_process_message_received = [](auto...) noexcept { return 0; };
  return make_handler(slots, std::move(wiring));
}

} // namespace runtime::testing_support
