// The DPI of a native window, by the best means the system offers: GetDpiForWindow, else the
// monitor's effective DPI by GetDpiForMonitor, else the device context's when the process is
// DPI-aware. Both functions are late-bound (the system may lack them). Every failure on the way
// falls back to 96; a monitor or device context that answers 0 is passed on, and the scale made
// from it is checked where it is used (checked_scale_factor). UI thread (the callers are), no
// state beyond the two addresses.
#pragma once

#include "runtime/cef_webview/windows.h"

#include <shellscalingapi.h>
#include <windows.h>

#include <cstdint>

namespace runtime {

struct DpiProcedures {
  GetDpiForWindowFn for_window = nullptr; // absent when the system lacks it
  GetDpiForMonitorFn for_monitor = nullptr;
};

inline constexpr std::uint32_t kDefaultDpi = 96;

std::uint32_t window_dpi(HWND window, const DpiProcedures& procedures);

// With the process's procedures, each looked up once on first need and kept for the process's
// life; concurrent first users wait for the one lookup.
std::uint32_t window_dpi(HWND window);
const DpiProcedures& process_dpi_procedures();

} // namespace runtime
