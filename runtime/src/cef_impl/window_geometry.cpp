/*
 * Converts between the sizes and positions the API speaks in and what the engine's views take,
 * using the scale factor of the window's display. A requested inner size becomes pixels, then the
 * native frame is added, and the result goes back to device-independent units for `set_size`.
 * Positions go to the view as device-independent points: physical ones are divided by the scale
 * and logical ones are only rounded.
 */
#include "runtime/cef_impl/window_geometry.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/platform_helpers.h"
#include "runtime/lib/numeric_conversions.h"

#include <variant>

namespace runtime {
namespace {

} // namespace

// Empty when the window has no display; otherwise whatever `checked_scale_factor` makes of the
// display's device scale factor.
std::optional<double> window_scale_factor(cef_window_t* window) {
  auto display = EngineRef<cef_display_t>::adopt(call_method(window, &cef_window_t::get_display));
  if (!display) {
    return std::nullopt;
  }
  return checked_scale_factor(call_method(display.get(), &cef_display_t::get_device_scale_factor));
}

double window_scale(cef_window_t* window) {
  // Falls back to 1.0, so a window without a usable display is treated as unscaled.
  return window_scale_factor(window).value_or(1.0);
}

// The engine sizes the whole window, so the inner size becomes an outer size by the native
// window's frame as it is now.
void set_window_inner_size(cef_window_t* window, const wendra::Size& inner, double scale) {
  wendra::PhysicalSize physical;
  if (const auto* logical = std::get_if<wendra::LogicalSize>(&inner)) {
    // Logical sizes become pixels first, so the frame can be added in the same units: 800x600 at
    // scale 1.5 gives 1200x900.
    physical = {round_to_u32(logical->width * scale), round_to_u32(logical->height * scale)};
  } else {
    physical = std::get<wendra::PhysicalSize>(inner);
  }
  const wendra::PhysicalSize outer = window_frame_rects(
      call_method(window, &cef_window_t::get_window_handle), physical.width, physical.height);
  // Truncates rather than rounds: an outer width of 1217 pixels at scale 1.5 gives 811.33, so 811.
  auto to_dip = [scale](std::uint32_t pixels) {
    return truncate_to_i32(static_cast<float>(pixels / scale));
  };
  const cef_size_t size{to_dip(outer.width), to_dip(outer.height)};
  call_method(as_view(window), &cef_view_t::set_size, &size);
}

void set_window_position(cef_window_t* window, const wendra::Position& position, double scale) {
  cef_point_t point{};
  if (const auto* logical = std::get_if<wendra::LogicalPosition>(&position)) {
    // A logical position is already in the engine's units, so it is only rounded; a physical x of
    // 300 at scale 1.5 becomes 200.
    point = {round_to_i32(logical->x), round_to_i32(logical->y)};
  } else {
    const auto& physical = std::get<wendra::PhysicalPosition>(position);
    point = {round_to_i32(physical.x / scale), round_to_i32(physical.y / scale)};
  }
  call_method(as_view(window), &cef_view_t::set_position, &point);
}

} // namespace runtime
