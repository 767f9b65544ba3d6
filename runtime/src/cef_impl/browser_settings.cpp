/*
 * Builds engine browser settings from webview attributes. JavaScript is on unless disabled,
 * clipboard access only when asked, window closing is left to the engine default, and the
 * background color is packed as ARGB.
 */
#include "runtime/cef_impl/browser_settings.h"

namespace runtime {

cef_color_t color_to_argb(const wendra::Color& color) {
  // Example: a=0x80, r=0x10, g=0x20, b=0x30 packs to 0x80102030.
  return (static_cast<cef_color_t>(color.a) << 24) | (static_cast<cef_color_t>(color.r) << 16) |
         (static_cast<cef_color_t>(color.g) << 8) | static_cast<cef_color_t>(color.b);
}

cef_browser_settings_t make_browser_settings(const wendra::WebviewAttributes& attributes) {
  cef_browser_settings_t settings{};
  settings.size = sizeof settings;
  settings.javascript = attributes.javascript_disabled ? STATE_DISABLED : STATE_ENABLED;
  settings.javascript_close_windows = STATE_DEFAULT;
  settings.javascript_access_clipboard = attributes.clipboard ? STATE_ENABLED : STATE_DISABLED;
  if (attributes.background_color) {
    settings.background_color = color_to_argb(*attributes.background_color);
  } else {
    // With no explicit color, transparent means fully clear, otherwise opaque white.
    settings.background_color = attributes.transparent ? 0x00000000u : 0xFFFFFFFFu;
  }
  return settings;
}

} // namespace runtime
