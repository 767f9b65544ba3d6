// Navigation of a frame (UI thread) and the core side of the content seam: each step's handler
// calls, in order, around what the content backend loads.
#pragma once

#include "content/content_backend.h"

#include <string>

namespace cef_engine {

// Where a main-frame commit lands in the history.
inline constexpr std::ptrdiff_t kHistoryPush = -1;
inline constexpr std::ptrdiff_t kHistoryKeep = -2;

// Navigates `frame` to `url` (UI thread); a navigation in flight there is cancelled.
void navigate_frame(const FrameRef& frame, const std::string& url, cef_transition_type_t transition,
                    bool user_gesture, std::ptrdiff_t history_target = kHistoryPush);
// A browser's first navigation, posted at creation (about:blank first when test control says).
void post_initial_navigation(const BrowserRef& browser, std::u16string url);
// Posts a navigation of `frame` to the UI thread (any thread).
void post_navigation(const FrameRef& frame, std::string url, cef_transition_type_t transition,
                     bool user_gesture, std::ptrdiff_t history_target = kHistoryPush);

// The browser's loading state and progress as the load handler and display handler hear them.
void loading_state(const BrowserRef& browser, bool loading);
void loading_progress(const BrowserRef& browser, double progress);
// A frame's load ended in an error: on_load_error, and the main frame stops loading.
void report_load_error(const FrameRef& frame, int code, const std::string& text,
                       const std::string& url);

} // namespace cef_engine
