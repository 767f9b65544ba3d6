// DIP and pixel geometry shared by displays, windows and browsers.
#pragma once

#include "cef_api/cef_api.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace cef_engine {

// A scale that pixel arithmetic can use: the display's when finite and positive, else 1. Any
// float is accepted as a display's scale and answered as it is; only pixels use this one.
inline double usable_scale(float scale) {
  return std::isfinite(scale) && scale > 0.0f ? scale : 1.0;
}

// DIP to pixels, rounded half away from zero; a result past the int range is clamped to it
// (a display near the limit at a scale above 1).
inline int to_pixels(double dip, double scale) {
  double pixels = std::round(dip * scale);
  return static_cast<int>(std::clamp(pixels, double{INT_MIN}, double{INT_MAX}));
}

// Each edge is computed from the DIP edge in double precision, so no sum overflows an int.
inline RECT pixel_rect(const cef_rect_t& r, double scale) {
  int x = to_pixels(r.x, scale);
  int y = to_pixels(r.y, scale);
  double width = to_pixels(r.width, scale);
  double height = to_pixels(r.height, scale);
  auto edge = [](double start, double length) {
    return static_cast<int>(std::clamp(start + length, double{INT_MIN}, double{INT_MAX}));
  };
  return RECT{x, y, edge(x, width), edge(y, height)};
}

// A size as the call log shows it.
inline std::string size_text(const cef_size_t& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// A rectangle as the call log shows it.
inline std::string rect_text(const cef_rect_t& r) {
  return std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

inline bool same_rect(const cef_rect_t& a, const cef_rect_t& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

inline std::int64_t intersection_area(const cef_rect_t& a, const cef_rect_t& b) {
  std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  std::int64_t right =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// Square of the distance between the two centres, in doubled coordinates: exact, and in 128
// bits since each doubled difference may need 34 bits and its square 68.
using CentreDistance = __int128;
inline CentreDistance centre_distance(const cef_rect_t& a, const cef_rect_t& b) {
  CentreDistance dx = (2 * std::int64_t{a.x} + a.width) - (2 * std::int64_t{b.x} + b.width);
  CentreDistance dy = (2 * std::int64_t{a.y} + a.height) - (2 * std::int64_t{b.y} + b.height);
  return dx * dx + dy * dy;
}

} // namespace cef_engine
