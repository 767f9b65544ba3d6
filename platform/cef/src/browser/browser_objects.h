// Browsers, hosts and frames as engine objects: making them, finding the state behind one,
// and releasing the engine's references when a browser ends.
#pragma once

#include "browser/browser_state.h"
#include "views/window_state.h"

#include <windows.h>

#include <memory>

namespace cef_engine {

// The engine objects of a new browser, with the next id; the state keeps one internal
// reference on each.
std::shared_ptr<BrowserState> new_browser(BrowserParams params);
// A new child frame object of `browser`, kept until the browser closes (UI thread).
std::shared_ptr<FrameState> new_child_frame(const std::shared_ptr<BrowserState>& browser);
// A main frame's new document: the old one's child frames are detached and released, and the
// backend forgets them (UI thread).
void remove_child_frames(BrowserState& browser);
// One child frame the page removed leaves the same way; false when it was not attached (UI
// thread).
bool remove_child_frame(BrowserState& browser, const std::shared_ptr<FrameState>& child);
// The engine's references a closed browser gave up: frames, host, browser (UI thread).
void release_browser_objects(const std::shared_ptr<BrowserState>& browser);
void set_host_bounds(BrowserState& browser, RECT pixels, bool visible);
// The window of the browser view showing the browser, or null.
std::shared_ptr<WindowState> window_of(const BrowserState& browser);
// The state behind a browser or frame object, or null.
std::shared_ptr<BrowserState> browser_state(cef_browser_t* browser);
std::shared_ptr<FrameState> frame_state(cef_frame_t* frame);

} // namespace cef_engine
