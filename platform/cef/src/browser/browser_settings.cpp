/*
 * Converts a browser's settings record to the engine's BrowserSettings copy and back, field by
 * field. copy_settings checks the record's declared size before read_settings reads any field past
 * it. write_settings goes the other way, filling an output record from the copy.
 */
#include "browser/browser_settings.h"

#include "core/engine_strings.h"
#include "core/ledger.h"

#include <string>

namespace cef_engine {

BrowserSettings read_settings(const cef_browser_settings_t& settings) {
  BrowserSettings copy;
  copy.size = settings.size;
  copy.windowless_frame_rate = settings.windowless_frame_rate;
  copy.default_encoding = read_utf8(&settings.default_encoding);
  copy.javascript = settings.javascript;
  copy.javascript_close_windows = settings.javascript_close_windows;
  copy.javascript_access_clipboard = settings.javascript_access_clipboard;
  copy.background_color = settings.background_color;
  return copy;
}

// A null pointer yields default settings. A size mismatch is recorded by record_size_ok, and only
// the size is kept, so no field is read from a record whose layout may differ.
BrowserSettings copy_settings(const cef_browser_settings_t* settings, const char* fn) {
  if (settings == nullptr) {
    return {};
  }
  if (!record_size_ok(settings->size, sizeof(cef_browser_settings_t), fn,
                      "cef_browser_settings_t")) {
    BrowserSettings size_only;
    size_only.size = settings->size;
    return size_only;
  }
  return read_settings(*settings);
}

void write_settings(const BrowserSettings& settings, cef_browser_settings_t* out) {
  // The record's own sizeof is written, not the stored size, so a copy taken from a short record
  // still writes a full-size record.
  out->size = sizeof *out;
  out->windowless_frame_rate = settings.windowless_frame_rate;
  write_string(&out->default_encoding, to_utf16(settings.default_encoding));
  out->javascript = static_cast<cef_state_t>(settings.javascript);
  out->javascript_close_windows = static_cast<cef_state_t>(settings.javascript_close_windows);
  out->javascript_access_clipboard = static_cast<cef_state_t>(settings.javascript_access_clipboard);
  out->background_color = settings.background_color;
}

} // namespace cef_engine
