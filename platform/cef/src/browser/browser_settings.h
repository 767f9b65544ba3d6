// The one conversion between a browser's settings record (cef_browser_settings_t) and the
// engine's copy of it, both ways, every field.
#pragma once

#include "cef_api/cef_api.h"
#include "views/browser_params.h"

namespace cef_engine {

// Every field of `settings`, its size as given.
BrowserSettings read_settings(const cef_browser_settings_t& settings);
// A creation function's settings argument: null gives defaults; a record of the wrong size is
// a finding and only its size is kept (size 0 is a note).
BrowserSettings copy_settings(const cef_browser_settings_t* settings, const char* fn);
// Fills a zeroed record with every field of `settings` (its size the record's own); the caller
// clears `default_encoding` when done.
void write_settings(const BrowserSettings& settings, cef_browser_settings_t* out);

} // namespace cef_engine
