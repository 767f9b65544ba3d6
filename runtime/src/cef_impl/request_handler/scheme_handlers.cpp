#include "runtime/cef_impl/request_handler/scheme_handlers.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"

#include "lib/fatal.h"

namespace runtime {
namespace {

// ---- resource handler ----

const ProtocolRequestContext& request_of(cef_resource_handler_t* self) {
  return payload_of<ProtocolRequestContext>(self);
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
  return start_protocol_request(request_of(self), request, callback) ? 1 : 0;
}

void get_response_headers(cef_resource_handler_t* self, cef_response_t* response,
                          int64_t* response_length, cef_string_t* redirect_url) noexcept {
  sigmo::EngineCallbackScope scope;
  auto response_ref = EngineRef<cef_response_t>::adopt(response);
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

cef_resource_handler_t* make_scheme_resource_handler(ProtocolRequestContext context) {
  cef_resource_handler_t slots{};
  slots.open = &open;
  slots.process_request = &process_request;
  slots.get_response_headers = &get_response_headers;
  slots.skip = &skip;
  slots.read = &read;
  slots.read_response = &read_response;
  slots.cancel = &cancel;
  return make_handler(slots, std::move(context));
}

} // namespace runtime
