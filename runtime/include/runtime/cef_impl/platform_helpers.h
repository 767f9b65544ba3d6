// Operations on the native window behind an engine window, and descriptions of the displays:
// the caption-drag subclass and the drag itself, application icons from RGBA pixels, monitor
// records, client and frame sizes, the dark title bar, content protection and the decoration
// style bits.
//
// Threads: the engine's UI thread, which owns the native windows; each helper but the window
// procedure starts by checking it. The only state beyond one call is the window property that
// marks a subclassed window, touched only on the window's own thread.
//
// Failures of Windows calls have no effect beyond the call: rectangles fall back to zero, the
// cursor to (0, 0), and the style, affinity, dark-mode, capture and posting calls simply do
// nothing. Only install_drag_window_proc reports its failure.
#pragma once

#include "runtime/cef_impl/engine_ref.h"

#include "cef_api/cef_api.h"
#include "lib/result.h"
#include "wendra/units.h"
#include "wendra/window_values.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace runtime {

// The native window behind an engine window.
HWND native_window(cef_window_t* window);

// Holds the window procedure the caption-drag subclass replaced; its presence marks the window
// as subclassed. The runtime never removes it: it goes with the native window.
inline constexpr const char16_t* kOriginalWndProcProperty = u"WENDRA_CEF_ORIGINAL_WND_PROC";

// The system's error code of a failed Windows call.
struct WindowsError {
  DWORD code = 0;
  friend bool operator==(const WindowsError&, const WindowsError&) = default;
};

// Subclasses the engine window's native window with drag_window_proc, once: a window already
// marked succeeds at once. A failure to replace the procedure reports the system's error and
// stores nothing; a failure to store the replaced procedure puts it back before reporting, so no
// window runs drag_window_proc without a procedure to forward to.
sigmo::Result<sigmo::Unit, WindowsError> install_drag_window_proc(cef_window_t* window);

// The subclass procedure. A non-client left press goes straight to DefWindowProcW, past the
// engine's own procedure, so the system's caption drag runs; every other message goes to the
// stored procedure (read on every message), or to DefWindowProcW should none be stored.
LRESULT CALLBACK drag_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// Starts the system's caption drag of the engine window from the cursor's position: releases
// the mouse capture and posts a non-client left press on the caption. Needs the subclass.
void start_window_drag(cef_window_t* window);

// An engine image of the icon's RGBA pixels at scale 1, or empty when the engine makes none or
// refuses the pixels. The icon's bytes go with it.
EngineRef<cef_image_t> image_from_rgba(wendra::Icon icon);

// Sets the engine window's application icon; an icon the engine refuses leaves the old one.
void set_window_icon(cef_window_t* window, wendra::Icon icon);
// As set_window_icon; no icon removes the application icon.
void set_window_icon_b(cef_window_t* window, std::optional<wendra::Icon> icon);

// The engine's primary display, if any.
std::optional<wendra::MonitorRecord> primary_monitor();
// The display the engine matches to the physical screen point, truncated toward zero and
// saturated to signed 32-bit (NaN gives 0), if any.
std::optional<wendra::MonitorRecord> monitor_from_point(double x, double y);
// Every display, in the engine's order.
std::vector<wendra::MonitorRecord> available_monitors();

// The native window's client size in physical pixels; (0, 0) when the system gives none.
wendra::PhysicalSize window_client_rect(HWND window);
// The outer size that gives the native window this client size with its current frame;
// 32-bit arithmetic that wraps.
wendra::PhysicalSize window_frame_rects(HWND window, std::uint32_t inner_width,
                                        std::uint32_t inner_height);

// The dark title bar on for the dark theme, off for the light one and for none.
void apply_dark_mode(cef_window_t* window, std::optional<wendra::WindowTheme> theme);
// Keeps the window out of screen captures, or lets it in again.
void apply_content_protection(cef_window_t* window, bool protect);
// Sets or clears the caption, system menu, sizing frame and minimize and maximize boxes, leaving
// every other style bit, and has the frame recomputed in place.
void apply_decorations_style(cef_window_t* window, bool decorated);

} // namespace runtime
