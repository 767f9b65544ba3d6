// The framework's descriptions of a window and a web view still to be created. Window creation
// takes them over whole; the runtime reads what it needs and drops the rest.
#pragma once

#include "wendra/protocol.h"
#include "wendra/webview_attributes.h"
#include "wendra/webview_observers.h"
#include "wendra/window_attributes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wendra {

struct NewWebviewSpec {
  WebviewAttributes attributes;
  std::string label;
  // Only the first value counts (none counts as 0): 1 asks for the engine's Chrome runtime
  // style, 0 for its Alloy style.
  std::vector<std::uint8_t> chrome_runtime_style;
  std::string url; // the start page
  std::map<std::string, ProtocolHandler> protocols;
  std::function<void()> reserved_a; // the framework's own; dropped unread
  NavigationFilter navigation_filter;
  PopupDecider popup_decider;
  TitleObserver title_observer;
  std::function<void()> reserved_b; // the framework's own; dropped unread
  LoadObserver load_observer;
  DownloadObserver download_observer;
};

struct NewWindowSpec {
  WindowAttributes attributes;
  std::optional<NewWebviewSpec> webview;
  std::string label;
};

} // namespace wendra
