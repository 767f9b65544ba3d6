// Monitors, DPI, device contexts and the dark title bar, over the model's monitor table.
#include "call.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstring>

namespace win32_sim::detail {
namespace {

// Device contexts get their own never-reused numbers, apart from window handles.
HDC new_device_context(ModelState& state, HWND window) {
  // The fixed high bits make even the first context, (0xDC << 40) | 1, nonzero. The counter only
  // grows, so a released context's number is not handed out again.
  const auto handle = (std::uintptr_t{0xDC} << 40) | ++state.next_dc;
  // Recording the window lets ReleaseDC require the same window back and lets GetDeviceCaps reject
  // contexts that are not outstanding. A null window stands for the screen.
  state.dcs.emplace(handle, window);
  return reinterpret_cast<HDC>(handle);
}

} // namespace
} // namespace win32_sim::detail

using namespace win32_sim::detail;
using win32_sim::Api;

// The handle is checked first, so an unknown window gives E_HANDLE even when the other arguments
// are also bad. Only the immersive dark mode attribute is accepted, as a four-byte value.
extern "C" HRESULT DwmSetWindowAttribute(HWND handle, DWORD attribute, LPCVOID value, DWORD size) {
  return logged_call<HRESULT>(Api::DwmSetWindowAttribute, handle,
                              args_of(handle, attribute, value, size), [&] {
                                return with_model([&](ModelState& state) -> HRESULT {
                                  WindowRecord* window = find_window(state, handle);
                                  if (window == nullptr) {
                                    return E_HANDLE;
                                  }
                                  if (attribute != DWMWA_USE_IMMERSIVE_DARK_MODE ||
                                      value == nullptr || size != sizeof(std::uint32_t)) {
                                    return E_INVALIDARG;
                                  }
                                  std::uint32_t stored = 0;
                                  // memcpy reads the caller's bytes without assuming they are
                                  // aligned for a uint32_t.
                                  std::memcpy(&stored, value, sizeof stored);
                                  // One entry is kept per attribute, so a later call replaces the
                                  // earlier value.
                                  window->dwm_attributes[attribute] = stored;
                                  return S_OK;
                                });
                              });
}

extern "C" UINT GetDpiForWindow(HWND handle) {
  return logged_call<UINT>(Api::GetDpiForWindow, handle, args_of(handle), [&] {
    return with_model([&](ModelState& state) -> UINT {
      const WindowRecord* window = find_window(state, handle);
      if (window == nullptr) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      // With no DPI override, this is the DPI of the monitor nearest the window's top-level
      // ancestor, or 96 when the table has no monitors.
      return window_dpi(state, *window);
    });
  });
}

extern "C" HMONITOR MonitorFromWindow(HWND handle, DWORD flags) {
  return logged_call<HMONITOR>(Api::MonitorFromWindow, handle, args_of(handle, flags), [&] {
    return with_model([&](ModelState& state) -> HMONITOR {
      const WindowRecord* window = find_window(state, handle);
      if (window == nullptr) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // The three defaults run from MONITOR_DEFAULTTONULL up to MONITOR_DEFAULTTONEAREST, so any
      // larger value is refused before the lookup.
      if (flags > MONITOR_DEFAULTTONEAREST) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      const auto index = monitor_for_window(state, *window, flags);
      // With MONITOR_DEFAULTTONULL and no overlapping monitor the index is empty and null is
      // returned. The handle carries the current monitor generation.
      return index ? monitor_handle(state, *index) : nullptr;
    });
  });
}

extern "C" HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE kind, UINT* dpi_x,
                                    UINT* dpi_y) {
  return logged_call<HRESULT>(
      Api::GetDpiForMonitor, nullptr, args_of(monitor, kind, dpi_x, dpi_y), [&] {
        return with_model([&](ModelState& state) -> HRESULT {
          const auto index = monitor_index(state, monitor);
          // Only the effective DPI kind is modelled. A handle from an older generation or out of
          // range fails monitor_index, and null outputs also give E_INVALIDARG; both axes receive
          // the same value.
          if (kind != MDT_EFFECTIVE_DPI || !index || dpi_x == nullptr || dpi_y == nullptr) {
            return E_INVALIDARG;
          }
          *dpi_x = *dpi_y = state.monitors[*index].dpi;
          return S_OK;
        });
      });
}

extern "C" HDC GetDC(HWND handle) {
  return logged_call<HDC>(Api::GetDC, handle, args_of(handle), [&] {
    return with_model([&](ModelState& state) -> HDC {
      // A null handle is allowed and yields a context for the screen; only a non-null unknown
      // handle fails.
      if (handle != nullptr && find_window(state, handle) == nullptr) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      return new_device_context(state, handle);
    });
  });
}

extern "C" int ReleaseDC(HWND handle, HDC context) {
  return logged_call<int>(Api::ReleaseDC, handle, args_of(handle, context), [&] {
    return with_model([&](ModelState& state) {
      auto found = state.dcs.find(reinterpret_cast<std::uintptr_t>(context));
      // The context must be outstanding and released with the window it was taken for. A second
      // release of the same context finds nothing and returns 0.
      if (found == state.dcs.end() || found->second != handle) {
        return 0;
      }
      state.dcs.erase(found);
      return 1;
    });
  });
}

extern "C" BOOL IsProcessDPIAware(void) {
  return logged_call<BOOL>(Api::IsProcessDPIAware, nullptr, {}, [] {
    return with_model([](ModelState& state) { return state.dpi_aware ? TRUE : FALSE; });
  });
}

extern "C" int GetDeviceCaps(HDC context, int index) {
  return logged_call<int>(Api::GetDeviceCaps, nullptr, args_of(context, index), [&] {
    return with_model([&](ModelState& state) -> int {
      // Only contexts from GetDC that have not been released are accepted.
      if (state.dcs.count(reinterpret_cast<std::uintptr_t>(context)) == 0) {
        set_last_error(ERROR_INVALID_HANDLE);
        return 0;
      }
      if (index != LOGPIXELSX) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
      }
      // A process that is not DPI-aware sees 96 whatever the monitors are. Otherwise the answer is
      // the system DPI override, else the first primary monitor's DPI, else 96.
      return static_cast<int>(state.dpi_aware ? system_dpi(state) : 96);
    });
  });
}
