// What a browser is made from, kept by a browser view until its browser exists.
#pragma once

#include "cef_api/cef_api.h"
#include "core/kept.h"
#include "core/runtime_ref.h"

#include <cstddef>
#include <string>

namespace cef_engine {

// A browser's settings as the engine keeps them: what cef_browser_settings_t held.
struct BrowserSettings {
  std::size_t size = 0;
  int windowless_frame_rate = 0;
  std::string default_encoding;
  int javascript = 0;
  int javascript_close_windows = 0;
  int javascript_access_clipboard = 0;
  cef_color_t background_color = 0;
};

// What a browser is made from: a browser view keeps it until its browser exists.
struct BrowserParams {
  Held<cef_client_t> client;
  std::u16string url;
  BrowserSettings settings;
  Kept<cef_dictionary_value_t> extra_info;
  Kept<cef_request_context_t> context;
  int runtime_style = 0;
  bool popup = false;
};

} // namespace cef_engine
