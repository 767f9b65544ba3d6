/*
 * Builds the engine client for one browser and hands out its per-feature handlers. make_client
 * stores a ClientPayload beside a slot table. Each getter slot either builds a fresh handler from
 * that payload on every call or returns null through none<>. The payload's custom hosts and scheme
 * reach both the permission and load handlers. The request handler gets the start URL only when it
 * passes matches_url_list.
 */
#include "runtime/cef_impl/client_handler.h"

#include "runtime/cef_impl/app_url.h"
#include "runtime/cef_impl/context_menu_handler.h"
#include "runtime/cef_impl/display_handler.h"
#include "runtime/cef_impl/download_handler.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/keyboard_handler.h"
#include "runtime/cef_impl/life_span_handler.h"
#include "runtime/cef_impl/load_handler.h"
#include "runtime/cef_impl/permission_handler.h"
#include "runtime/cef_impl/request_handler/request_handler.h"

#include <utility>

namespace runtime {
namespace {

// Every slot function reaches the payload stored with the slot table through self.
const ClientPayload& payload(cef_client_t* self) {
  return ClientHandler::of(self)->payload;
}

cef_context_menu_handler_t* get_context_menu_handler(cef_client_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  // The developer-tools flag decides whether the context menu's last item is removed.
  return make_context_menu_handler(payload(self).developer_tools_allowed);
}

cef_display_handler_t* get_display_handler(cef_client_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  const ClientPayload& p = payload(self);
  // With no title observer, null is returned and no display handler is built.
  return p.title_observer ? make_display_handler(p.title_observer) : nullptr;
}

cef_download_handler_t* get_download_handler(cef_client_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  const ClientPayload& p = payload(self);
  // Likewise, there is no download handler without an observer.
  return p.download_observer ? make_download_handler(p.download_observer) : nullptr;
}

cef_permission_handler_t* get_permission_handler(cef_client_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  const ClientPayload& p = payload(self);
  // Always built; permission decisions take the custom hosts and scheme.
  return make_permission_handler(p.custom_hosts, p.custom_scheme);
}

cef_keyboard_handler_t* get_keyboard_handler(cef_client_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  return make_keyboard_handler(payload(self).developer_tools_allowed);
}

cef_life_span_handler_t* get_life_span_handler(cef_client_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  // Life-span and load handlers take the whole payload rather than single fields.
  return make_life_span_handler(payload(self));
}

cef_load_handler_t* get_load_handler(cef_client_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  return make_load_handler(payload(self));
}

cef_request_handler_t* get_request_handler(cef_client_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  return make_request_handler(payload(self));
}

int on_process_message_received(cef_client_t* /*self*/, cef_browser_t* browser, cef_frame_t* frame,
                                cef_process_id_t /*source_process*/,
                                cef_process_message_t* message) noexcept {
  // Renderer messages are released and reported as not handled (0).
  release_arguments(message, frame, browser);
  return 0;
}

// none<H> answers null for handler kind H, so the engine uses its own default for it.
template <class Handler> constexpr auto none = &default_return_zero<Handler*, cef_client_t*>;

} // namespace

cef_client_t* make_client(ClientPayload payload) {
  cef_client_t slots{};
  slots.get_audio_handler = none<cef_audio_handler_t>;
  slots.get_command_handler = none<cef_command_handler_t>;
  slots.get_context_menu_handler = &get_context_menu_handler;
  slots.get_dialog_handler = none<cef_dialog_handler_t>;
  slots.get_display_handler = &get_display_handler;
  slots.get_download_handler = &get_download_handler;
  slots.get_drag_handler = none<cef_drag_handler_t>;
  slots.get_find_handler = none<cef_find_handler_t>;
  slots.get_focus_handler = none<cef_focus_handler_t>;
  slots.get_frame_handler = none<cef_frame_handler_t>;
  slots.get_permission_handler = &get_permission_handler;
  slots.get_jsdialog_handler = none<cef_jsdialog_handler_t>;
  slots.get_keyboard_handler = &get_keyboard_handler;
  slots.get_life_span_handler = &get_life_span_handler;
  slots.get_load_handler = &get_load_handler;
  slots.get_print_handler = none<cef_print_handler_t>;
  slots.get_render_handler = none<cef_render_handler_t>;
  slots.get_request_handler = &get_request_handler;
  slots.on_process_message_received = &on_process_message_received;
  // The payload moves into the handler and backs every getter above for the client's lifetime.
  return make_handler(slots, std::move(payload));
}

cef_load_handler_t* make_load_handler(const ClientPayload& client) {
  // The load handler gets the same scripts list the browser parts hold, plus the observer and
  // custom hosts and scheme.
  return make_load_handler_object(client.init_scripts, client.load_observer, client.custom_hosts,
                                  client.custom_scheme);
}

cef_request_handler_t* make_request_handler(const ClientPayload& client) {
  // A start URL that is missing, unparsable, of another scheme or host, or carries user info
  // reaches the request handler as nullopt.
  return make_request_handler_object(
      matches_url_list(client.start_url, client.custom_hosts, client.custom_scheme),
      client.recovery_state, client.navigation_filter);
}

} // namespace runtime
