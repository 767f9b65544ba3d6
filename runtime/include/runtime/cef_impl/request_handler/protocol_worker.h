// One custom-protocol request handed to the framework: the engine's request converted on the
// engine's I/O thread, then one detached worker thread per request that calls the web view's
// `ProtocolHandler` with its label, the request and a one-shot `ProtocolResponder`.
#pragma once

#include "runtime/cef_impl/request_handler/page_frame.h"
#include "runtime/cef_impl/request_handler/protocol_response.h"
#include "runtime/cef_impl/request_handler/protocol_work.h"
#include "runtime/cef_impl/script_with_hash.h"

#include "wendra/protocol.h"

#include "cef_api/cef_api.h"

#include <memory>
#include <string>

namespace runtime {

using SharedProtocolHandler = std::shared_ptr<const wendra::ProtocolHandler>;

// What a request's resource handler knows of its web view and its request.
struct ProtocolRequestContext {
  std::string label;
  SharedProtocolHandler handler;
  ScriptList scripts;
  ResponseCell cell = make_response_cell();
  std::shared_ptr<ProtocolWork> work;
  // The document the engine's request asks for; a caller that cannot tell keeps the main frame's.
  PageFrame frame = PageFrame::Main;
};

// The responder of one admitted request: an answer is prepared and stored in the cell and the
// engine told to go on; dropped unanswered, the engine's request fails instead of waiting.
wendra::ProtocolResponder make_protocol_responder(const ProtocolRequestContext& context,
                                                  ProtocolWork::Ticket ticket);

// I/O thread, inside `process_request`. True when the request was taken and its worker started;
// false, holding nothing, without a request or callback, for a URL that does not parse, and once
// the shutdown stopped admitting work. The caller keeps its references to both arguments.
bool start_protocol_request(const ProtocolRequestContext& context, cef_request_t* request,
                            cef_callback_t* callback);

} // namespace runtime
