#include "runtime/cef_webview/windows.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/lib/numeric_conversions.h"

#include "lib/fatal.h"
#include "lib/text.h"

#include <cstdint>
#include <string>

namespace runtime {
namespace {

using namespace std::string_view_literals;

// The library name as the system takes it; one holding a NUL becomes the empty name.
std::u16string library_name(std::string_view library) {
  if (library.find('\0') != std::string_view::npos) {
    return {};
  }
  return sigmo::utf8_to_utf16_lossy(library);
}

template <class Fn> Fn as_procedure(FARPROC found) {
  // Through void*: a direct cast between unrelated function types draws -Wcast-function-type.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
}

std::int32_t physical_coordinate(std::int32_t dip, double scale) {
  return round_to_i32(static_cast<double>(dip) * scale);
}

// Extents are read as unsigned first, so a negative DIP extent is a very large one.
std::uint32_t physical_extent(std::int32_t dip, double scale) {
  return round_to_u32(static_cast<double>(static_cast<std::uint32_t>(dip)) * scale);
}

} // namespace

wendra::PhysicalPosition physical_position(const cef_rect_t& rect, double scale) {
  return {physical_coordinate(rect.x, scale), physical_coordinate(rect.y, scale)};
}

wendra::PhysicalSize physical_size(const cef_rect_t& rect, double scale) {
  return {physical_extent(rect.width, scale), physical_extent(rect.height, scale)};
}

FARPROC get_function(std::string_view library, std::string_view procedure) {
  const std::u16string name = library_name(library);
  if (procedure.empty() || procedure.back() != '\0') {
    sigmo::fatal("get_function: the procedure name must end with a NUL character");
  }
  HMODULE module = LoadLibraryW(name.c_str());
  if (module == nullptr) {
    (void)GetLastError(); // read and dropped: a missing library is an ordinary answer
    return nullptr;
  }
  return GetProcAddress(module, procedure.data());
}

GetDpiForMonitorFn get_dpi_for_monitor_fn() {
  return as_procedure<GetDpiForMonitorFn>(get_function("shcore.dll", "GetDpiForMonitor\0"sv));
}

GetDpiForWindowFn get_dpi_for_window_fn() {
  return as_procedure<GetDpiForWindowFn>(get_function("user32.dll", "GetDpiForWindow\0"sv));
}

wendra::MonitorRecord display_to_monitor(cef_display_t* display) {
  const cef_rect_t bounds = call_method(display, &cef_display_t::get_bounds);
  const cef_rect_t work_area = call_method(display, &cef_display_t::get_work_area);
  const double scale =
      checked_scale_factor(call_method(display, &cef_display_t::get_device_scale_factor));
  wendra::MonitorRecord record;
  record.name = std::nullopt;
  record.size = physical_size(bounds, scale);
  record.position = physical_position(bounds, scale);
  record.work_area = {physical_position(work_area, scale), physical_size(work_area, scale)};
  record.scale_factor = scale;
  return record;
}

} // namespace runtime
