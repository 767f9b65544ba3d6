// The state behind Views windows and browser views. Both live on the UI thread and are
// touched there only, so neither has a lock.
#pragma once

#include "cef_api/cef_api.h"
#include "core/kept.h"
#include "core/life.h"
#include "core/runtime_ref.h"
#include "views/browser_params.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cef_engine {

struct BrowserState; // the browser layer's, opaque here: reached through views/browser_hooks.h
struct WindowState;

struct BrowserViewState {
  cef_browser_view_t* self = nullptr; // valid while the object lives (its payload owns this)
  Held<cef_browser_view_delegate_t> delegate;
  std::weak_ptr<WindowState> window;
  cef_rect_t bounds{}; // relative to the window's client area
  bool visible = true;
  bool focusable = true;
  cef_color_t background = 0;
  BrowserParams params;
  std::shared_ptr<BrowserState> browser;
};

struct WindowState {
  cef_window_t* self = nullptr;
  bool engine_owned = false; // a popup's window of the engine's own: closes with its browser
  bool standalone = false;   // test control's: made without creation, ends quietly at cef_shutdown
  Kept<cef_window_t> keep;   // the engine's reference until the window is destroyed
  Held<cef_window_delegate_t> delegate;
  Life life = Life::Open;
  bool closing_announced = false; // on_window_closing has run
  cef_rect_t bounds{};
  cef_rect_t normal_bounds{};
  int insets[4] = {0, 0, 0, 0}; // left, top, right, bottom
  bool frameless = false;
  bool visible = false;
  bool active = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool focusable = true;
  bool shown_once = false;
  cef_show_state_t initial_show_state = CEF_SHOW_STATE_NORMAL;
  std::u16string title;
  Kept<cef_image_t> icon;
  cef_color_t background = 0;
  std::vector<std::pair<Kept<cef_browser_view_t>, std::shared_ptr<BrowserViewState>>> children;
  HWND hwnd = nullptr;
  std::vector<std::shared_ptr<BrowserState>> awaited; // browsers still closing
};

} // namespace cef_engine
