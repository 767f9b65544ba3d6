// Navigation of a frame (UI thread) and the core side of the content seam: each step's handler
// calls, in order, around what the content backend loads.
#pragma once

#include "browser/content_backend.h"

#include <functional>
#include <optional>
#include <string>

namespace cef_engine {

// Where a main-frame commit lands in the history.
inline constexpr std::ptrdiff_t kHistoryPush = -1;
inline constexpr std::ptrdiff_t kHistoryKeep = -2;

// Navigates `frame` to `url` (UI thread); a navigation in flight there is cancelled.
void navigate_frame(const FrameRef& frame, const std::string& url, cef_transition_type_t transition,
                    bool user_gesture, std::ptrdiff_t history_target = kHistoryPush);
// A navigation the page started (a link, `location`, a form post), as its backend reports it:
// on_before_browse decides, and `decided` gets the request when it may go on, else none (UI
// thread).
void page_navigation(const FrameRef& frame, const std::string& url,
                     cef_transition_type_t transition, bool user_gesture,
                     const std::function<void(std::optional<RequestData>)>& decided);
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
// A frame's navigation ended with neither document nor error (a refused redirect): the
// browser stops loading.
void load_stopped(const FrameRef& frame);
// Asks on_before_browse (UI thread): true when the navigation may go on.
bool browse_allowed(const BrowserRef& browser, cef_frame_t* frame, cef_request_t* request,
                    bool user_gesture, bool is_redirect);
// Headers every navigation request sends.
HeaderList navigation_headers();
// Whether the end of a load (its error or stop) still reaches the runtime: while the browser is
// open, and while it closes in test control's engine-like mode, until on_before_close.
bool takes_load_events(const BrowserState& browser);
// A closing browser's navigations in flight end in ERR_ABORTED and it stops loading, before
// on_before_close (test control's load-event mode like an engine's; else nothing).
void end_loads_at_close(const BrowserRef& browser);

} // namespace cef_engine
