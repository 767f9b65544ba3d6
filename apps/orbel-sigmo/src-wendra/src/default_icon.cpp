// The default window icon, drawn at compile time: a 16 x 16 orange-red square with rounded
// corners and a light ring in the middle, 8-bit RGBA, rows from the top.
#include "app_context.h"

#include <array>
#include <cstdint>
#include <span>

namespace orbel_sigmo {
namespace {

constexpr int side = 16;

// Squared distance, in quarter pixels, from the centre of pixel (x, y) to the point (cx, cy).
constexpr int distance2(int x, int y, int cx, int cy) {
  int dx = 2 * x + 1 - 2 * cx;
  int dy = 2 * y + 1 - 2 * cy;
  return dx * dx + dy * dy;
}

// Inside the square whose corners are rounded with a radius of 3 pixels.
constexpr bool inside_rounded_square(int x, int y) {
  constexpr int r = 3;
  int cx = x < r ? r : x >= side - r ? side - r : -1;
  int cy = y < r ? r : y >= side - r ? side - r : -1;
  if (cx < 0 || cy < 0)
    return true;
  return distance2(x, y, cx, cy) <= 4 * r * r;
}

// On the emblem: a ring of radii 3 to 5 pixels around the centre.
constexpr bool on_emblem(int x, int y) {
  int d = distance2(x, y, side / 2, side / 2);
  return d >= 4 * 3 * 3 && d <= 4 * 5 * 5;
}

constexpr std::array<std::uint8_t, side * side * 4> draw() {
  std::array<std::uint8_t, side * side * 4> pixels{};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::uint8_t* p = pixels.data() + (y * side + x) * 4;
      if (!inside_rounded_square(x, y))
        continue; // transparent
      bool light = on_emblem(x, y);
      p[0] = light ? 250 : 213;
      p[1] = light ? 240 : 95;
      p[2] = light ? 228 : 57;
      p[3] = 255;
    }
  }
  return pixels;
}

constexpr std::array<std::uint8_t, side* side* 4> icon_pixels = draw();

} // namespace

wendra::Icon default_window_icon() {
  return {std::span<const std::uint8_t>(icon_pixels), side, side};
}

} // namespace orbel_sigmo
