// The engine's two handler objects for the framework's custom protocols: the scheme handler
// factory registered per protocol on a web view's request context, and the resource handler it
// makes for each request.
//
// Both are handler-object blocks whose payloads are fixed when built. The engine calls the
// factory's `create` and every resource-handler entry on its I/O thread, one request's calls in
// sequence; what changes per request lives in the response cell and the protocol work, each
// with its own lock.
#pragma once

#include "runtime/cef_impl/request_handler/protocol_worker.h"

#include "cef_api/cef_api.h"

namespace runtime {

// A new resource handler for one request, reference count 1 (the receiver's).
cef_resource_handler_t* make_scheme_resource_handler(ProtocolRequestContext context);

} // namespace runtime
