// The engine's client object of one browser (`ClientHandler`, a `cef_client_t`): built by window or
// web-view creation, handed to the engine's browser creation, and asked by the engine for the
// browser's other handler objects. Each implemented getter builds a new object on every call, from
// the client's payload, and answers it with its one reference for the engine.
//
// The payload is fixed when the client is built; the getters read it without a lock on any of
// the engine's threads. What changes at run time (the window table in the state, the recovery
// state, the crash-observer registration) carries its own lock.
#pragma once

#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/recovery_state.h"
#include "runtime/cef_impl/script_with_hash.h"
#include "runtime/cef_impl/webview_callbacks.h"
#include "runtime/lib/shared_state.h"

#include "cef_api/cef_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

struct ClientPayload {
  // Each custom protocol's name followed by ".localhost".
  std::vector<std::string> custom_hosts;
  // "http", or "https" when the web view serves its custom protocols over https.
  std::string custom_scheme;
  SharedRuntimeState shared_state;
  std::optional<std::string> start_url;
  ScriptList init_scripts = std::make_shared<const std::vector<ScriptWithHash>>();
  SharedRecoveryState recovery_state = make_recovery_state();
  CrashRegistrationCell crash_registration = make_crash_registration_cell();
  SharedLoadObserver load_observer;
  SharedTitleObserver title_observer;
  SharedNavigationFilter navigation_filter;
  SharedPopupDecider popup_decider;
  SharedDownloadObserver download_observer;
  // The window the browser belongs to when it is made (the key of the window table).
  std::uint32_t window_id = 0;
  // True for a web view inside a window; false for a window that is one native browser, which
  // ends with that browser.
  bool hosted_webview = true;
  // Whether the developer-tools shortcuts and the last context-menu entry stay available.
  bool developer_tools_allowed = false;
};

using ClientHandler = HandlerBlock<cef_client_t, ClientPayload>;

// A new client with its one reference for the caller, who adds one for the engine when handing
// it to browser creation and releases its own afterwards.
cef_client_t* make_client(ClientPayload payload);

// The load and request handlers the client's getters answer, built from its payload.
cef_load_handler_t* make_load_handler(const ClientPayload& client);
cef_request_handler_t* make_request_handler(const ClientPayload& client);

} // namespace runtime
