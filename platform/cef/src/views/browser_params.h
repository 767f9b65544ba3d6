// What a browser is made from, kept by a browser view until its browser exists.
#pragma once

#include "cef_api/cef_api.h"
#include "cef_sim/views_control.h"
#include "core/kept.h"
#include "core/runtime_ref.h"

#include <string>

namespace cef_engine {

// What a browser is made from: a browser view keeps it until its browser exists.
struct BrowserParams {
  Held<cef_client_t> client;
  std::u16string url;
  cef_sim::BrowserSettingsCopy settings;
  Kept<cef_dictionary_value_t> extra_info;
  Kept<cef_request_context_t> context;
  int runtime_style = 0;
  bool popup = false;
};

} // namespace cef_engine
