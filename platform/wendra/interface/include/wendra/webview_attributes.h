// The attributes of one web view, as the framework hands them to web-view creation.
#pragma once

#include "wendra/units.h"

#include <optional>
#include <string>
#include <vector>

namespace wendra {

// A script run in every page of a web view before the page's own scripts.
struct InitializationScript {
  std::string script;
  bool main_frame_only = false; // set: not run in subframes by the load handler
  friend bool operator==(const InitializationScript&, const InitializationScript&) = default;
};

struct WebviewAttributes {
  std::vector<InitializationScript> initialization_scripts;
  std::optional<Rect> bounds; // placement of a child web view inside its window
  bool clipboard = false;
  bool incognito = false;
  bool transparent = false;
  bool auto_resize = false;
  bool use_https_scheme = false; // custom protocols served over https instead of http
  std::optional<Color> background_color;
  bool javascript_disabled = false;
  friend bool operator==(const WebviewAttributes&, const WebviewAttributes&) = default;
};

} // namespace wendra
