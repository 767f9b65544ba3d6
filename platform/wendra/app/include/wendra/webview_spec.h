// The pending web view that the framework creates for one window of its configuration.
#pragma once

#include "wendra/pending.h"
#include "wendra/protocol.h"
#include "wendra/webview_observers.h"
#include "wendra/window_config.h"

#include <string>
#include <string_view>

namespace wendra {

// The host of the application's own pages.
inline constexpr std::string_view app_host = "wendra.localhost";

struct AppProtocols {
  ProtocolHandler assets;   // "wendra"
  ProtocolHandler commands; // "ipc"
};

// The window's start page: its `url` key when that is an absolute URL, else the key below the
// root of the asset protocol, over https when the window asks for it and http otherwise.
std::string webview_start_url(const WindowConfig& config);

// Lets the main frame go only to pages of the application's own origin (`scheme`, host
// "wendra.localhost", no port) and to "about:blank", so nothing outside, a dropped file
// included, replaces the application's page.
NavigationFilter app_navigation_filter(std::string scheme);

// The pending web view of a window: the page script as its one initialization script (main
// frame only) when `page_script` is not empty, the web-view keys of the configuration, the
// start page, both protocols and the navigation filter; no other callbacks.
NewWebviewSpec pending_webview(const WindowConfig& config, std::string_view page_script,
                               const AppProtocols& protocols);

} // namespace wendra
