/*
 * Serves requests on custom-protocol hosts through the engine's scheme handler factory and
 * resource handler tables. The factory's create finds the web view whose browser made the request
 * and whose protocol table holds the factory's protocol. It builds a resource handler carrying
 * that handler, the page's init scripts and a fresh response cell. The engine then calls open,
 * which declines, and process_request, which starts a worker; get_response_headers follows once
 * the worker resumes the callback, then read until it returns 0. The worker and these slots meet
 * only through the shared response cell.
 */
#include "runtime/cef_impl/request_handler/custom_scheme_handlers.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/request_handler/request_conversion.h"
#include "runtime/cef_impl/window_entry.h"
#include "runtime/cef_impl/window_table.h"

#include "lib/fatal.h"

namespace runtime {
namespace {

// ---- factory ----

cef_resource_handler_t* create(cef_scheme_handler_factory_t* self, cef_browser_t* browser,
                               cef_frame_t* frame, const cef_string_t* /*scheme_name*/,
                               cef_request_t* request) noexcept {
  // Each reference-counted argument is adopted or released here, so no reference the engine passed
  // is left held.
  sigmo::EngineCallbackScope scope;
  auto browser_ref = EngineRef<cef_browser_t>::adopt(browser);
  auto request_ref = EngineRef<cef_request_t>::adopt(request);
  // The frame object is not needed; the request's resource type alone decides main frame or not.
  engine_release(frame);
  return create_resource_handler(CustomSchemeHandlerFactory::of(self)->payload, browser_ref.get(),
                                 read_page_frame(request_ref.get()));
}

// ---- resource handler ----

const ProtocolRequestContext& request_of(cef_resource_handler_t* self) {
  // self must be a handler made by make_custom_scheme_resource_handler; its payload is the context
  // found for this request.
  return CustomSchemeResourceHandler::of(self)->payload;
}

// The engine then falls back to process_request.
int open(cef_resource_handler_t* /*self*/, cef_request_t* request, int* /*handle_request*/,
         cef_callback_t* callback) noexcept {
  engine_release(request);
  engine_release(callback);
  return 0;
}

int process_request(cef_resource_handler_t* self, cef_request_t* request,
                    cef_callback_t* callback) noexcept {
  sigmo::EngineCallbackScope scope;
  auto request_ref = EngineRef<cef_request_t>::adopt(request);
  auto callback_ref = EngineRef<cef_callback_t>::adopt(callback);
  // Adopting both drops this call's references on return, while start_protocol_request takes its
  // own share of the callback when the work is admitted; 0 tells the engine the request is not
  // handled.
  return start_protocol_request(request_of(self), request, callback) ? 1 : 0;
}

void get_response_headers(cef_resource_handler_t* self, cef_response_t* response,
                          int64_t* response_length, cef_string_t* redirect_url) noexcept {
  sigmo::EngineCallbackScope scope;
  auto response_ref = EngineRef<cef_response_t>::adopt(response);
  // The response is adopted so its reference is dropped on return; the headers come from whatever
  // the cell holds by then.
  write_response_headers(request_of(self).cell, response, response_length, redirect_url);
}

// Skipping is not supported.
int skip(cef_resource_handler_t* /*self*/, int64_t /*bytes_to_skip*/, int64_t* /*bytes_skipped*/,
         cef_resource_skip_callback_t* callback) noexcept {
  engine_release(callback);
  return 0;
}

int read(cef_resource_handler_t* self, void* data_out, int bytes_to_read, int* bytes_read,
         cef_resource_read_callback_t* callback) noexcept {
  sigmo::EngineCallbackScope scope;
  engine_release(callback); // every piece is ready at once
  // Returns 0 once the body is used up, which ends the response.
  return read_response_body(request_of(self).cell, data_out, bytes_to_read, bytes_read) ? 1 : 0;
}

// Never reached: `read` never asks for this older form.
int read_response(cef_resource_handler_t* /*self*/, void* /*data_out*/, int /*bytes_to_read*/,
                  int* /*bytes_read*/, cef_callback_t* callback) noexcept {
  engine_release(callback);
  return 0;
}

// A worker already running finishes and stores its answer in the cell, which it shares.
void cancel(cef_resource_handler_t* /*self*/) noexcept {}

} // namespace

cef_scheme_handler_factory_t* make_custom_scheme_handler_factory(SharedRuntimeState state,
                                                                 std::string protocol) {
  // Zero-initialized, so create is the only slot set here; make_handler pairs the slots with the
  // payload.
  cef_scheme_handler_factory_t slots{};
  slots.create = &create;
  return make_handler(slots, SchemeHandlerFactoryPayload{std::move(state), std::move(protocol)});
}

cef_resource_handler_t* create_resource_handler(const SchemeHandlerFactoryPayload& factory,
                                                cef_browser_t* browser, PageFrame frame) {
  if (browser == nullptr) {
    return nullptr; // a request no browser made: the engine's default handling
  }
  // The browser's identifier is the key for finding its web view in the window table.
  const std::int32_t browser_id = call_method(browser, &cef_browser_t::get_identifier);
  std::optional<ProtocolRequestContext> found = find_protocol_request(factory, browser_id);
  if (!found) {
    // Same answer as for a missing browser when no web view of this browser registers the
    // protocol.
    return nullptr;
  }
  // The frame kind is known only from the request, so it is filled in after the lookup.
  found->frame = frame;
  return make_custom_scheme_resource_handler(std::move(*found));
}

std::optional<ProtocolRequestContext>
find_protocol_request(const SchemeHandlerFactoryPayload& factory, std::int32_t browser_id) {
  struct Hit {
    std::string label;
    SharedProtocolHandler handler;
    ScriptList scripts;
  };
  // The lookup runs inside read_window_table; label, handler and scripts are copied into Hit, so
  // nothing refers into the table once it returns.
  std::optional<Hit> hit = read_window_table(factory.state.windows, [&](const WindowTable& table) {
    // The first window in table order whose web view for this browser has the protocol wins; a
    // window without it moves the search on.
    for (const auto& [window_id, window] : table) {
      // Only the window's first web view with that browser counts.
      const WebviewEntry* webview = window.find_webview_by_browser_id(browser_id);
      if (webview == nullptr) {
        continue;
      }
      auto handler = webview->protocol_table->find(factory.protocol);
      if (handler != webview->protocol_table->end()) {
        return std::optional(Hit{webview->label, handler->second, webview->init_scripts});
      }
    }
    return std::optional<Hit>();
  });
  if (!hit) {
    return std::nullopt;
  }
  // The response cell is made after the table's lock is gone.
  return ProtocolRequestContext{std::move(hit->label), std::move(hit->handler),
                                std::move(hit->scripts), make_response_cell(),
                                factory.state.protocol_work};
}

cef_resource_handler_t* make_custom_scheme_resource_handler(ProtocolRequestContext context) {
  cef_resource_handler_t slots{};
  slots.open = &open;
  slots.process_request = &process_request;
  slots.get_response_headers = &get_response_headers;
  slots.skip = &skip;
  slots.read = &read;
  slots.read_response = &read_response;
  slots.cancel = &cancel;
  // The context, with its shared cell, becomes the handler's payload and lives as long as the
  // engine holds the handler.
  return make_handler(slots, std::move(context));
}

} // namespace runtime
