/*
 * Creates a request context for web views and ties each custom protocol to a host of its own. The
 * context shares the global context's cache path, or gets none in incognito mode. Each protocol
 * name gets a scheme handler factory, registered for the given scheme on the host
 * "<name>.localhost". The global context must exist, or the process ends through fatal.
 */
#include "runtime/cef_impl/request_context.h"

#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/request_handler/custom_scheme_handlers.h"

#include "lib/fatal.h"

namespace runtime {

// Example: {"app", "files"} gives {"app.localhost", "files.localhost"}, with order and duplicates
// kept.
std::vector<std::string> localhost_host_names(const std::vector<std::string>& protocol_names) {
  std::vector<std::string> hosts;
  hosts.reserve(protocol_names.size());
  for (const std::string& name : protocol_names) {
    hosts.push_back(name + ".localhost");
  }
  return hosts;
}

EngineRef<cef_request_context_t>
make_request_context(const SharedRuntimeState& state, bool incognito,
                     const std::vector<std::string>& protocol_names, const std::string& scheme) {
  auto global = EngineRef<cef_request_context_t>::adopt(cef_request_context_get_global_context());
  if (!global) {
    sigmo::fatal(kNoGlobalContextMessage);
  }
  const EngineString cache_path(incognito
                                    ? std::string{}
                                    : take_userfree_string(call_method(
                                          global.get(), &cef_request_context_t::get_cache_path)));
  cef_request_context_settings_t settings{};
  settings.size = sizeof settings;
  settings.cache_path = cache_path.record();
  auto context = EngineRef<cef_request_context_t>::adopt(
      cef_request_context_create_context(&settings, nullptr));
  // A failed create comes back empty and no factory is registered, so callers must check the
  // result.
  if (!context) {
    return context;
  }
  const EngineString scheme_name(scheme);
  for (const std::string& host : localhost_host_names(protocol_names)) {
    const EngineString domain_name(host);
    // Cuts the suffix back off, so "app.localhost" yields "app", the key the factory later looks
    // up in each web view's protocol table.
    const std::string protocol =
        host.substr(0, host.size() - std::string_view(".localhost").size());
    // The registration takes the factory's one reference over.
    (void)call_method(context.get(), &cef_request_context_t::register_scheme_handler_factory,
                      scheme_name.get(), domain_name.get(),
                      make_custom_scheme_handler_factory(state, protocol));
  }
  return context;
}

} // namespace runtime
