// The engine's two handler objects for the framework's custom protocols: the scheme handler
// factory (`CustomSchemeHandlerFactory`) registered per protocol on a web view's request context,
// and the resource handler (`CustomSchemeResourceHandler`) it makes for each request.
//
// Both are handler-object blocks whose payloads are fixed when built. The engine calls the
// factory's `create` and every resource-handler entry on its I/O thread, one request's calls in
// sequence; what changes per request lives in the response cell and the protocol work, each
// with its own lock.
#pragma once

#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/request_handler/protocol_worker.h"
#include "runtime/lib/shared_state.h"

#include "cef_api/cef_api.h"

#include <optional>
#include <string>

namespace runtime {

// The factory's payload: the runtime state (only its window table and protocol work are read)
// and the protocol whose handler it looks up.
struct SchemeHandlerFactoryPayload {
  SharedRuntimeState state;
  std::string protocol;
};

using CustomSchemeHandlerFactory =
    HandlerBlock<cef_scheme_handler_factory_t, SchemeHandlerFactoryPayload>;
// A resource handler's payload is what its request needs.
using CustomSchemeResourceHandler = HandlerBlock<cef_resource_handler_t, ProtocolRequestContext>;

// A new factory for one protocol, reference count 1 (the receiver's, normally the request
// context it is registered with).
cef_scheme_handler_factory_t* make_custom_scheme_handler_factory(SharedRuntimeState state,
                                                                 std::string protocol);

// The factory's answer to a request of `browser` for the document `frame`: a new resource handler
// with the web view's protocol handler, reference count 1 (the receiver's); none without a
// browser or when no web view has that browser with a handler of the factory's protocol. The
// browser is borrowed.
cef_resource_handler_t* create_resource_handler(const SchemeHandlerFactoryPayload& factory,
                                                cef_browser_t* browser, PageFrame frame);

// What a request of the browser `browser_id` needs: the label, the handler registered under the
// factory's protocol and the scripts of the web view that browser belongs to, and a new empty
// response cell; none when no web view has that browser with a handler of that name. Takes the
// window table's read lock for the search only.
std::optional<ProtocolRequestContext>
find_protocol_request(const SchemeHandlerFactoryPayload& factory, std::int32_t browser_id);

// A new resource handler for one request, reference count 1 (the receiver's).
cef_resource_handler_t* make_custom_scheme_resource_handler(ProtocolRequestContext context);

} // namespace runtime
