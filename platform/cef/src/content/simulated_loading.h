// The simulated backend's own loading, for what no runtime handler serves (I/O thread):
// data: URLs, test control's virtual sites, and real HTTP to a loopback host (libcurl).
#pragma once

#include "browser/content_backend.h"

namespace cef_engine {

// Blocks for a loopback exchange (at most its deadline); other schemes answer at once.
OwnAnswer load_simulated_resource(const RequestData& request);

} // namespace cef_engine
