// The application's compiled-in configuration, as the framework's run takes it. The shell fills
// every item; all of them compare with `==`, so two builds can be shown equal.
#pragma once

#include "wendra/assets.h"
#include "wendra/permissions.h"
#include "wendra/window_config.h"
#include "wendra/window_values.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendra {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release; // without the "-"
  std::string build;       // without the "+"
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct AppSettings {
  std::string product_name;
  std::string version;
  SemVer version_parsed;
  std::string identifier; // reverse-domain; names the engine's cache folder
  std::string frontend_dir;
  std::optional<std::string> dev_url;
  std::vector<std::string> bundle_icons;
  std::optional<std::string> csp;
  bool page_script_included = true;
  std::optional<nlohmann::json> plugin_settings;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::vector<std::string> authors;
  std::string description;
  std::string short_name;
  friend bool operator==(const PackageInfo&, const PackageInfo&) = default;
};

struct Context {
  AppSettings app;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  AssetStore assets;
  std::string_view page_script; // the framework's page script; used when `app` includes it
  Icon default_icon;            // given to every window that sets no icon of its own
  PermissionTable permissions;
  friend bool operator==(const Context&, const Context&) = default;
};

} // namespace wendra
