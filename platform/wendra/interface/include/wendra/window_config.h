// The framework's configuration of one window: one member per configuration key, holding the
// framework's default until the application's configuration sets it. The shell fills it; the
// runtime's translation into `WindowAttributes` reads the keys it knows, and the framework hands
// the web-view keys to the pending web view.
#pragma once

#include "wendra/units.h"
#include "wendra/window_values.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace wendra {

// Keeps a window inside its monitor's work area, optionally with a margin.
struct PreventOverflow {
  std::optional<Size> margin;
  friend bool operator==(const PreventOverflow&, const PreventOverflow&) = default;
};

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

enum class ScrollBarStyle { Default, Overlay };

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html"; // a page of the asset protocol, or an absolute URL
  std::optional<std::string> user_agent;
  bool create = true; // opened when the application starts
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<WindowTheme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Default;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<nlohmann::json> window_effects; // platform effects; this runtime applies none
  std::optional<std::string> parent;            // label of the owner window
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> proxy_url;
  std::optional<std::filesystem::path> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

} // namespace wendra
