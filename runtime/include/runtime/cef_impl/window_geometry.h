// Sizing and placing a Views window from the framework's units: the scale factor of the
// window's display, and the conversions of an inner size and a position to the engine's
// device-independent pixels. Window creation and the window changes share them.
//
// Threads: the engine's UI thread (the engine's window and display methods belong to it). No
// state.
#pragma once

#include "cef_api/cef_api.h"
#include "wendra/units.h"

#include <optional>

namespace runtime {

// The window as the view it is built on.
inline cef_view_t* as_view(cef_window_t* window) {
  return &window->base.base;
}

// The device scale factor of the window's display; none when the window has no display. A
// factor that is not a positive, finite, normal number counts as 1.0.
std::optional<double> window_scale_factor(cef_window_t* window);

// The same, 1.0 without a display.
double window_scale(cef_window_t* window);

// Gives the window this client (inner) size: a logical size becomes physical by the scale
// (rounded half away from zero), the native window's current frame is added, and the outer size
// goes to the engine in DIP, truncated toward zero.
void set_window_inner_size(cef_window_t* window, const wendra::Size& inner, double scale);

// Places the window: a physical position is divided by the scale, a logical one taken as it
// is, each coordinate rounded half away from zero.
void set_window_position(cef_window_t* window, const wendra::Position& position, double scale);

} // namespace runtime
