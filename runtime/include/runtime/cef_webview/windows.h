// Screen metrics for the window code: the two DPI functions, which are looked up by name on
// every use instead of being imported (older systems lack them), and the monitor record of one
// engine display in physical pixels.
//
// Nothing here keeps state; every function may run on any thread, and the window code calls
// them on the engine's UI thread.
#pragma once

#include "cef_api/cef_api.h"
#include "wendra/window_values.h"

#include <shellscalingapi.h>
#include <windows.h>

#include <string_view>

namespace runtime {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND window);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR monitor, MONITOR_DPI_TYPE kind, UINT* dpi_x,
                                            UINT* dpi_y);

// The address of `procedure` in `library`, or null when the library does not load or lacks the
// procedure (the system's error is dropped). `procedure` holds the name's bytes with its final
// NUL ("GetDpiForWindow\0"sv); a name without one is a programming error and fatal. The library is
// loaded on every call and never freed: the system counts each load and the module stays for the
// life of the process. A library name holding a NUL cannot be a name and loads nothing.
FARPROC get_function(std::string_view library, std::string_view procedure);

// GetDpiForMonitor of shcore.dll, or null where the system has none.
GetDpiForMonitorFn get_dpi_for_monitor_fn();
// GetDpiForWindow of user32.dll, or null where the system has none.
GetDpiForWindowFn get_dpi_for_window_fn();

// A DIP rectangle's origin in physical pixels: times the scale, rounded half away from zero and
// saturated to signed 32-bit.
wendra::PhysicalPosition physical_position(const cef_rect_t& rect, double scale);
// A DIP rectangle's extent in physical pixels: each read as unsigned 32-bit, times the scale,
// rounded half away from zero and clamped to 0 … 4294967295.
wendra::PhysicalSize physical_size(const cef_rect_t& rect, double scale);

// The display as the framework's monitor record: no name; position and work-area position are
// the DIP values times the scale factor, rounded half away from zero and saturated to signed
// 32-bit; sizes are the DIP values taken as unsigned 32-bit, times the scale factor, rounded and
// clamped to 0 … 4294967295; the scale factor as the display reports it. A scale factor that is
// not a positive, finite, normal number counts as 1.0, there and in the record. The display
// stays the caller's.
wendra::MonitorRecord display_to_monitor(cef_display_t* display);

} // namespace runtime
