// What every browser the runtime creates needs besides its window: the hashed initialization
// scripts, the custom-protocol table and hosts, the request context with its factories, the
// browser settings, the start URL and the client with its payload. Window creation (for a
// browser window) and web-view creation build them here, one way for both. UI thread.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/window_entry.h"
#include "runtime/lib/shared_state.h"

#include "cef_api/cef_api.h"
#include "wendra/pending.h"

#include <cstdint>

namespace runtime {

struct BrowserParts {
  ScriptList init_scripts;
  SharedProtocolTable protocol_table;
  EngineRef<cef_client_t> client;
  EngineRef<cef_request_context_t> request_context; // empty: the engine's global one
  cef_browser_settings_t settings{};
  EngineString start_url;
};

// Moves the scripts, protocols and callables out of the pending web view; what remains of it
// is the caller's. `hosted_webview` is false for a browser that is a window of its own.
BrowserParts prepare_browser(const SharedRuntimeState& state, std::uint32_t window_id,
                             bool hosted_webview, wendra::NewWebviewSpec& spec);

// The runtime style the pending web view asks for: Chrome for a first value of 1, else Alloy.
bool wants_chrome_style(const wendra::NewWebviewSpec& spec);

} // namespace runtime
