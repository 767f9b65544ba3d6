// Test control's engine-driven handler events. For tests only.
#pragma once

#include "cef_sim/api.h"

#include <functional>
#include <string>

namespace cef_sim {

// Events the engine raises on a browser's handlers and the simulation never does on its own:
// each runs as a posted UI task until the browser has closed (pump after calling it), asks the
// client for its handler afresh, and hands the slot's answer, if it has one, to `on_answer` on
// the UI thread. Display handler:
CEF_SIM_API void console_message(cef_browser_t* browser, cef_log_severity_t level,
                                 const std::string& message, const std::string& source, int line,
                                 std::function<void(int)> on_answer = {});
CEF_SIM_API void fullscreen_change(cef_browser_t* browser, bool fullscreen);
CEF_SIM_API void status_message(cef_browser_t* browser, const std::string& text);
// The text is an engine string the runtime may change or clear.
CEF_SIM_API void tooltip(cef_browser_t* browser, const std::string& text,
                         std::function<void(int)> on_answer = {});
// The native cursor handle is null (there is none in the simulation).
CEF_SIM_API void cursor_change(cef_browser_t* browser, int cursor_type,
                               std::function<void(int)> on_answer = {});
CEF_SIM_API void auto_resize(cef_browser_t* browser, cef_size_t size,
                             std::function<void(int)> on_answer = {});
CEF_SIM_API void contents_bounds_change(cef_browser_t* browser, cef_rect_t bounds,
                                        std::function<void(int)> on_answer = {});
// Request handler, for the main frame:
CEF_SIM_API void open_url_from_tab(cef_browser_t* browser, const std::string& url,
                                   cef_window_open_disposition_t disposition, bool user_gesture,
                                   std::function<void(int)> on_answer = {});
CEF_SIM_API void renderer_responsive(cef_browser_t* browser);

} // namespace cef_sim
