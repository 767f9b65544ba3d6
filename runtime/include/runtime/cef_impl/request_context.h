// Custom-protocol hosts and the request context of one browser: every browser gets a request
// context of its own, on which the runtime's scheme handler factory is registered for each of
// the web view's custom protocols, under the ordinary scheme ("http" or "https") and the host
// "<protocol>.localhost". UI thread, inside browser creation; nothing is kept.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/lib/shared_state.h"

#include "cef_api/cef_api.h"

#include <string>
#include <vector>

namespace runtime {

inline constexpr const char* kNoGlobalContextMessage = "Failed to get global request context";

// Each name followed by ".localhost", in order.
std::vector<std::string> localhost_host_names(const std::vector<std::string>& protocol_names);

// A new request context with one factory per protocol name, or empty when the engine makes
// none (the browser then uses the global one and reaches no factory). An incognito context has
// no cache folder; otherwise it shares the global context's. No global context is fatal.
EngineRef<cef_request_context_t>
make_request_context(const SharedRuntimeState& state, bool incognito,
                     const std::vector<std::string>& protocol_names, const std::string& scheme);

} // namespace runtime
