/*
 * Assembles the application's compiled-in configuration. build_app_context fills a wendra::Context
 * from the settings, package description and single window built by the helpers here, and adds the
 * embedded assets, the page script, the default icon and the command permissions. Each helper
 * builds a fresh value from constants, so the calls share no state and their order does not
 * matter.
 */
#include "app_context.h"

#include "orbel_sigmo_assets.h"
#include "wendra/page_script.h"

namespace orbel_sigmo {
namespace {

constexpr const char* product_name = "Orbel Sigmo";
constexpr const char* version = "0.1.1";
// Must agree with the version text above: 0.1.1, with its two remaining parts empty. Both the
// settings and the package take this parsed form.
wendra::SemVer parsed_version() {
  return {0, 1, 1, {}, {}};
}

wendra::AppSettings app_settings() {
  wendra::AppSettings settings;
  settings.product_name = product_name;
  settings.version = version;
  settings.version_parsed = parsed_version();
  settings.identifier = "io.orbel.gui";
  // Relative path, kept exactly as written.
  settings.frontend_dir = "../ui";
  settings.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.png"};
  settings.page_script_included = true;
  return settings;
}

wendra::PackageInfo package_info() {
  wendra::PackageInfo package;
  package.name = product_name;
  package.version = parsed_version();
  package.description = "Orbel Sigmo desktop \u2014 local PNG to verified SVG";
  package.short_name = "orbel-sigmo";
  return package;
}

// Every other key keeps the framework's default.
wendra::WindowConfig main_window() {
  wendra::WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = product_name;
  window.width = 1100;
  window.height = 740;
  return window;
}

} // namespace

wendra::Context build_app_context() {
  wendra::Context context;
  context.app = app_settings();
  context.package = package_info();
  // Exactly one window. Its label "main" is the one that command_permissions grants every command
  // to.
  context.windows = {main_window()};
  context.assets = orbel_sigmo_assets();
  context.page_script = wendra::page_script();
  context.default_icon = default_window_icon();
  context.permissions = command_permissions();
  return context;
}

} // namespace orbel_sigmo
