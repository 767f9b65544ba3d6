// Placing a web view in its window and reading where it is.
//
// Units: a native child browser lives in device pixels, so physical values reach its host
// window as given and logical ones are multiplied by the host window's scale once; a browser
// view lives in device-independent pixels, so physical values are divided by its window's
// display scale once. The getters answer device pixels, scaling only what is not already
// physical. Every conversion rounds halves away from zero and saturates.
//
// While auto-resize is on, a native child browser in a Views window keeps its place as fractions
// of the window's client area in device pixels (the unit the window delegate applies them in); a
// window of zero extent gives fractions of 0.
//
// UI thread only. The table is read under its lock and the engine called on copies after.
#pragma once

#include "runtime/cef_impl/webview_operations.h"
#include "runtime/cef_impl/window_entry.h"

#include "wendra/units.h"

#include <windows.h>

namespace runtime {

void set_webview_position(const WebviewTarget& target, const wendra::Position& position);
void set_webview_size(const WebviewTarget& target, const wendra::Size& size);
void set_webview_bounds(const WebviewTarget& target, const wendra::Rect& bounds);
// A browser view, a missing web view, or (to switch on) a browser window: no effect. Switching
// off keeps the fractions.
void set_webview_auto_resize(const WebviewTarget& target, bool enabled);

// The web view's rectangle, position or size in device pixels, sent on `reply`; a missing web
// view answers `FailedToSendMessage`.
void webview_bounds(const WebviewTarget& target, const ReplyTo<wendra::Rect>& reply);
void webview_position(const WebviewTarget& target, const ReplyTo<wendra::PhysicalPosition>& reply);
void webview_size(const WebviewTarget& target, const ReplyTo<wendra::PhysicalSize>& reply);

// Auto-resize on, with the place of `rect` as fractions of the parent's client area (both in
// device pixels).
AutoResizeState auto_resize_fractions(HWND parent, const PhysicalRect& rect);

} // namespace runtime
