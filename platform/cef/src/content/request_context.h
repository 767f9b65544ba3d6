// Request contexts: the global one (from cef_initialize to cef_shutdown) and those the runtime
// creates, each with its scheme handler factories. Any thread; each context guards its own
// table.
#pragma once

#include "cef_api/cef_api.h"
#include "core/runtime_ref.h"

#include <memory>
#include <string>
#include <vector>

namespace cef_engine {

using SharedFactory = std::shared_ptr<Held<cef_scheme_handler_factory_t>>;

// The factory for `scheme` and `host` on `context` (the global one when null): the exact pair
// first, then one registered for every host of the scheme. Null when none.
SharedFactory find_factory(cef_request_context_t* context, const std::string& scheme,
                           const std::string& host);

// cef_initialize makes the global context; cef_shutdown releases every factory.
void create_global_context(const std::string& cache_path);
void release_request_contexts();
// A request context as test control reads it.
struct RequestContextRecord {
  bool global = false;
  std::string cache_path;
  std::vector<std::string> registrations; // "scheme://domain"
  bool alive = true;
};
std::vector<RequestContextRecord> request_context_records();
void reset_request_contexts();

} // namespace cef_engine
