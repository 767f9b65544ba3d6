// Test control of displays, images, windows and browsers. For tests only.
//
// Configuration applies from the next engine call that reads it; events run as posted UI
// tasks (pump after calling them); inspection reads the UI thread's state, so call it there.
#pragma once

#include "cef_sim/api.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cef_sim {

struct DisplaySpec {
  cef_rect_t bounds{0, 0, 1920, 1080}; // DIP
  cef_rect_t work_area{0, 0, 1920, 1040};
  float scale = 1.0f; // any value is accepted
  bool primary = true;
};

// The displays, also pushed into the Win32 stand-in's monitor table. Displays keep their
// engine objects by position: a display object answers the values now at its position.
CEF_SIM_API void set_displays(std::vector<DisplaySpec> displays);
// Frame insets of a decorated window made from now on, in DIP.
CEF_SIM_API void set_frame_insets(int left, int top, int right, int bottom);
// On: bounds, activation and fullscreen-transition callbacks come from posted UI tasks.
CEF_SIM_API void set_view_callbacks_posted(bool posted);
// On: every browser commits "about:blank" before its first URL.
CEF_SIM_API void set_initial_about_blank(bool on);
// A pending unload handler makes try_close_browser answer 0 once and run it first; one that
// keeps the page calls the close off (the browser and its window stay open).
CEF_SIM_API void set_unload_handler(cef_browser_t* browser, bool pending, bool keeps_page = false);

// ---- close mode ----
//
// Posted (default): a close's callbacks (on_window_closing, on_before_close,
// on_browser_destroyed, on_window_destroyed) come from posted UI tasks. Reentrant: they run
// inside the call that closed: a window's `close`, `try_close_browser`, or DestroyWindow of a
// browser's host window (the I/O cancel pass is waited for), so a caller holding a lock across
// that call meets its own callbacks. `reset` goes back to Posted.
enum class CloseMode { Posted, Reentrant };
CEF_SIM_API void set_close_mode(CloseMode mode);

CEF_SIM_API void fail_window_create(unsigned times = 1);
CEF_SIM_API void fail_browser_view_create(unsigned times = 1);
CEF_SIM_API void fail_browser_create(unsigned times = 1);
CEF_SIM_API void fail_image_create(unsigned times = 1);
CEF_SIM_API void refuse_add_bitmap(unsigned times = 1);

// A user's actions on a window (posted).
CEF_SIM_API void user_move(cef_window_t* window, int x, int y);
CEF_SIM_API void user_resize(cef_window_t* window, int width, int height);
CEF_SIM_API void user_maximize(cef_window_t* window);
CEF_SIM_API void user_minimize(cef_window_t* window);
CEF_SIM_API void user_restore(cef_window_t* window);
CEF_SIM_API void user_activate(cef_window_t* window);
CEF_SIM_API void user_close(cef_window_t* window);
// The user closes, moves or resizes a browser's window (posted): the Views window it is shown in,
// or a native top-level browser's own window. The backend reports each, as a real one would.
CEF_SIM_API void user_close_browser_window(cef_browser_t* browser);
CEF_SIM_API void user_move_browser_window(cef_browser_t* browser, int x, int y);
CEF_SIM_API void user_resize_browser_window(cef_browser_t* browser, int width, int height);

struct WindowInfo {
  HWND handle = nullptr; // null once destroyed
  cef_rect_t bounds{};
  cef_rect_t client_area{}; // screen DIP
  int display = -1;         // index in the display list
  bool visible = false;
  bool active = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool focusable = true;
  bool frameless = false;
  std::string title;
  std::vector<float> icon_scales; // representations of the app icon
  cef_color_t background = 0;
  std::vector<int> child_browsers; // browser ids of the child views (0: not created yet)
  bool closing = false;
  bool closed = false;
};

// Every window made since the last reset, in creation order.
CEF_SIM_API std::vector<WindowInfo> windows();

struct BrowserSettingsCopy {
  std::size_t size = 0;
  int windowless_frame_rate = 0;
  std::string default_encoding;
  int javascript = 0;
  int javascript_close_windows = 0;
  int javascript_access_clipboard = 0;
  cef_color_t background_color = 0;
};

struct BrowserInfo {
  int id = 0;
  bool popup = false;
  bool valid = false;
  bool closing = false;
  HWND host = nullptr; // null once destroyed
  bool host_visible = false;
  bool in_view = false; // a browser view's browser
  int runtime_style = 0;
  BrowserSettingsCopy settings;
  bool own_request_context = false; // false: the global one
  double zoom = 0.0;
  bool focused = false;
  int prints = 0;
  std::vector<std::string> history; // committed main-frame URLs
  std::string url;                  // the main frame's
};

// Every browser made since the last reset, in creation order.
CEF_SIM_API std::vector<BrowserInfo> browsers();

struct ImageInfo {
  struct Representation {
    float scale = 0;
    int width = 0;
    int height = 0;
    cef_alpha_type_t alpha = CEF_ALPHA_TYPE_OPAQUE;
  };
  std::vector<Representation> representations;
};

// None for anything but a live image.
CEF_SIM_API std::optional<ImageInfo> image_info(cef_image_t* image);

} // namespace cef_sim
