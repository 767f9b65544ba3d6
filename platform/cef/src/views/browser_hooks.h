// What windows and browser views ask of a browser view's browser. The browser layer above
// installs these when the library loads; views see a browser only as an opaque state.
#pragma once

#include "views/window_state.h"

#include <windows.h>

#include <memory>

namespace cef_engine {

struct BrowserHooks {
  // A browser view was added to a window: its browser is made (UI thread).
  void (*create_browser)(const std::shared_ptr<BrowserViewState>& view,
                         WindowState& window) = nullptr;
  // The view's bounds or visibility changed: the browser's host record follows (UI thread).
  void (*set_host_bounds)(BrowserState& browser, RECT pixels, bool visible) = nullptr;
  // The browser object with a reference for the caller, or null once closed (any thread).
  cef_browser_t* (*browser_object)(BrowserState& browser) = nullptr;
  // Whether the browser has closed (any thread).
  bool (*closed)(BrowserState& browser) = nullptr;
  // A window's own close(): the close sequence of the window and its browsers (UI thread).
  void (*close_window)(const std::shared_ptr<WindowState>& window) = nullptr;
};

void install_browser_hooks(const BrowserHooks& hooks);
const BrowserHooks& browser_hooks();

} // namespace cef_engine
