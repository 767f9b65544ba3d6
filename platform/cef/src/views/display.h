// The display list (test control's, the one source of monitors) and image objects.
#pragma once

#include "cef_api/cef_api.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace cef_engine {

// What a display answers, in DIP; any scale is kept as given.
struct DisplaySpec {
  cef_rect_t bounds{0, 0, 1920, 1080};
  cef_rect_t work_area{0, 0, 1920, 1040};
  float scale = 1.0f;
  bool primary = true;
};
// One bitmap of an image object.
struct ImageRepresentation {
  float scale = 0;
  int width = 0;
  int height = 0;
  cef_alpha_type_t alpha = CEF_ALPHA_TYPE_OPAQUE;
};

std::vector<DisplaySpec> display_specs();
// The index of the display with the largest intersection with `dip_bounds`, else the one whose
// centre is nearest; none without displays.
std::optional<std::size_t> display_for_bounds(const cef_rect_t& dip_bounds);
// The primary display's index (the first when none is marked); none without displays.
std::optional<std::size_t> primary_display();
// A new runtime reference on the engine object of display `index`, or null.
cef_display_t* display_object(std::size_t index);
// The scale pixel arithmetic uses for display `index` (1 without one).
double display_scale(std::optional<std::size_t> index);

void set_display_specs(std::vector<DisplaySpec> specs);
// Pushes the list into the Win32 stand-in's monitor table.
void publish_displays();
// Drops the engine's display objects (cef_shutdown, reset).
void release_display_objects();
void reset_displays();

// The representations of a live image in the order added; none for anything else.
std::optional<std::vector<ImageRepresentation>> image_representations(cef_image_t* image);

} // namespace cef_engine
