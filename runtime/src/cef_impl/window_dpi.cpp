/*
 * Finds a window's DPI from the first available source: the per-window procedure, then the
 * per-monitor procedure, then the window's device context. Any failure answers kDefaultDpi.
 */
#include "runtime/cef_impl/window_dpi.h"

#include <cstdint>

namespace runtime {
namespace {

// A null handle or one with all bits set counts as unusable.
bool usable(const void* handle) {
  return handle != nullptr && reinterpret_cast<std::uintptr_t>(handle) != UINTPTR_MAX;
}

} // namespace

std::uint32_t window_dpi(HWND window, const DpiProcedures& procedures) {
  if (procedures.for_window != nullptr) {
    const UINT dpi = procedures.for_window(window);
    // A DPI of 0 from the per-window procedure is replaced by the default.
    return dpi == 0 ? kDefaultDpi : dpi;
  }
  if (procedures.for_monitor != nullptr) {
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (!usable(monitor)) {
      return kDefaultDpi;
    }
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    // A result of 0 means success, and only the horizontal DPI is used.
    return procedures.for_monitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y) == 0 ? dpi_x
                                                                                   : kDefaultDpi;
  }
  HDC context = GetDC(window);
  if (!usable(context)) {
    return kDefaultDpi;
  }
  // The device context value is only trusted for a DPI-aware process. The context is released on
  // both paths.
  const std::uint32_t dpi = IsProcessDPIAware()
                                ? static_cast<std::uint32_t>(GetDeviceCaps(context, LOGPIXELSX))
                                : kDefaultDpi;
  ReleaseDC(window, context);
  return dpi;
}

const DpiProcedures& process_dpi_procedures() {
  // Resolved once on first use. Static local initialisation in C++ is thread-safe.
  static const DpiProcedures procedures{
      get_dpi_for_window_fn(), get_dpi_for_monitor_fn()};
  return procedures;
}

std::uint32_t window_dpi(HWND window) {
  return window_dpi(window, process_dpi_procedures());
}

} // namespace runtime
