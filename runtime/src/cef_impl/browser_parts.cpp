/*
 * Turns a new-webview spec into what browser creation needs: the engine client, the request
 * context, the browser settings, the start URL and the shared tables. prepare_browser moves the
 * init scripts, protocol handlers and observers out of spec, leaving those members empty. The
 * custom scheme is https or http according to use_https_scheme. That same scheme, with the
 * protocol names, feeds both the client's host list and the request context.
 */
#include "runtime/cef_impl/browser_parts.h"

#include "runtime/cef_impl/browser_settings.h"
#include "runtime/cef_impl/client_handler.h"
#include "runtime/cef_impl/request_context.h"
#include "runtime/cef_impl/request_handler/script_hash.h"

#include <utility>

namespace runtime {

BrowserParts prepare_browser(const SharedRuntimeState& state, std::uint32_t window_id,
                             bool hosted_webview, wendra::NewWebviewSpec& spec) {
  BrowserParts parts;
  // Hashed once and held as a shared const list, so the returned parts and the client payload
  // point at the same scripts.
  parts.init_scripts = std::make_shared<const std::vector<ScriptWithHash>>(
      hash_init_scripts(std::exchange(spec.attributes.initialization_scripts, {})));
  const std::string scheme = spec.attributes.use_https_scheme ? "https" : "http";
  std::vector<std::string> protocol_names;
  // Names are copied out before spec.protocols is exchanged away below, because the request
  // context still needs them.
  for (const auto& [name, handler] : spec.protocols) {
    protocol_names.push_back(name);
  }
  parts.start_url = EngineString(spec.url);

  ClientPayload payload;
  payload.custom_hosts = localhost_host_names(protocol_names);
  payload.custom_scheme = scheme;
  payload.shared_state = state;
  payload.start_url = spec.url;
  payload.init_scripts = parts.init_scripts;
  payload.load_observer = share_callable(std::move(spec.load_observer));
  payload.title_observer = share_callable(std::move(spec.title_observer));
  payload.navigation_filter = share_callable(std::move(spec.navigation_filter));
  payload.popup_decider = share_callable(std::move(spec.popup_decider));
  payload.download_observer = share_download_observer(std::move(spec.download_observer));
  payload.window_id = window_id;
  payload.hosted_webview = hosted_webview;
  // Always off here, which makes the context menu handler drop the menu's last item.
  payload.developer_tools_allowed = false;
  parts.client = EngineRef<cef_client_t>::adopt(make_client(std::move(payload)));

  parts.protocol_table = share_protocol_handlers(std::exchange(spec.protocols, {}));
  parts.request_context =
      make_request_context(state, spec.attributes.incognito, protocol_names, scheme);
  parts.settings = make_browser_settings(spec.attributes);
  return parts;
}

bool wants_chrome_style(const wendra::NewWebviewSpec& spec) {
  // Chrome style only when the first element is exactly 1; an empty value or any other first
  // element gives alloy style.
  return !spec.chrome_runtime_style.empty() && spec.chrome_runtime_style.front() == 1;
}

} // namespace runtime
