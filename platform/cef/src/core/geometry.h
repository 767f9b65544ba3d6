// DIP and pixel geometry shared by displays, windows and browsers.
#pragma once

#include "cef_api/cef_api.h"

#include <cmath>
#include <cstdint>

namespace cef_engine {

// A scale that pixel arithmetic can use: the display's when finite and positive, else 1. Any
// float is accepted as a display's scale and answered as it is; only pixels use this one.
inline double usable_scale(float scale) {
  return std::isfinite(scale) && scale > 0.0f ? scale : 1.0;
}

// DIP to pixels, rounded half away from zero.
inline int to_pixels(int dip, double scale) {
  return static_cast<int>(std::lround(dip * scale));
}

inline RECT pixel_rect(const cef_rect_t& r, double scale) {
  int x = to_pixels(r.x, scale);
  int y = to_pixels(r.y, scale);
  return RECT{x, y, x + to_pixels(r.width, scale), y + to_pixels(r.height, scale)};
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

// Square of the distance between the two centres, in doubled coordinates (exact in integers).
inline std::int64_t centre_distance(const cef_rect_t& a, const cef_rect_t& b) {
  std::int64_t dx = (2 * std::int64_t{a.x} + a.width) - (2 * std::int64_t{b.x} + b.width);
  std::int64_t dy = (2 * std::int64_t{a.y} + a.height) - (2 * std::int64_t{b.y} + b.height);
  return dx * dx + dy * dy;
}

} // namespace cef_engine
