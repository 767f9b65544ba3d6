// Positions, sizes and colours as the framework and the runtime exchange them. Physical values
// are device pixels; logical values are device-independent and become physical by the display's
// scale factor, a conversion done by whoever applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace wendra {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

using Position = std::variant<PhysicalPosition, LogicalPosition>;
using Size = std::variant<PhysicalSize, LogicalSize>;

// One length: physical pixels (signed) or logical units.
using PixelUnit = std::variant<std::int32_t, double>;

struct Rect {
  Position position;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Limits of a window's inner size; an absent member sets no limit.
struct SizeConstraints {
  std::optional<PixelUnit> min_width;
  std::optional<PixelUnit> min_height;
  std::optional<PixelUnit> max_width;
  std::optional<PixelUnit> max_height;
  friend bool operator==(const SizeConstraints&, const SizeConstraints&) = default;
};

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

} // namespace wendra
