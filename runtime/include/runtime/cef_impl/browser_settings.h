// The engine's settings of a new browser, from the web view's attributes. Pure; any thread.
#pragma once

#include "cef_api/cef_api.h"
#include "wendra/webview_attributes.h"

namespace runtime {

// The colour as the engine takes it: alpha, red, green, blue from the top byte down.
cef_color_t color_to_argb(const wendra::Color& color);

// Scripts on unless disabled, the clipboard off unless allowed, the background the colour given,
// else transparent for a transparent web view, else opaque white. Every text is empty, so the
// record owns nothing.
cef_browser_settings_t make_browser_settings(const wendra::WebviewAttributes& attributes);

} // namespace runtime
