// The display list (test control's, the one source of monitors) and image objects.
#pragma once

#include "cef_api/cef_api.h"
#include "cef_sim/views_control.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace cef_engine {

std::vector<cef_sim::DisplaySpec> display_specs();
// The index of the display with the largest intersection with `dip_bounds`, else the one whose
// centre is nearest; none without displays.
std::optional<std::size_t> display_for_bounds(const cef_rect_t& dip_bounds);
// The primary display's index (the first when none is marked); none without displays.
std::optional<std::size_t> primary_display();
// A new runtime reference on the engine object of display `index`, or null.
cef_display_t* display_object(std::size_t index);
// The scale pixel arithmetic uses for display `index` (1 without one).
double display_scale(std::optional<std::size_t> index);

void set_display_specs(std::vector<cef_sim::DisplaySpec> specs);
// Pushes the list into the Win32 stand-in's monitor table.
void publish_displays();
// Drops the engine's display objects (cef_shutdown, reset).
void release_display_objects();
void reset_displays();

std::optional<cef_sim::ImageInfo> image_info_of(cef_image_t* image);

} // namespace cef_engine
