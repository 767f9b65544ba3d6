// Rounding and saturating conversions from floating point to the integer widths of positions
// and sizes, and the check every scale conversion makes of a display's scale factor.
//
// A float-to-integer cast of a value the integer cannot hold is undefined behaviour, so every
// value is limited in floating point before its one cast; NaN gives 0. Pure; any thread.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace runtime {

// The nearest whole number, halves away from zero (2.5 gives 3, -2.5 gives -3).
inline double round_half_away(double value) {
  return std::round(value);
}

// A whole number (or an infinity, or NaN) limited to the signed 32-bit range; NaN gives 0.
inline std::int32_t saturate_whole_to_i32(double whole) {
  if (std::isnan(whole)) {
    return 0;
  }
  if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(whole);
}

// A whole number (or an infinity, or NaN) limited to 0 … 4294967295; NaN gives 0.
inline std::uint32_t clamp_whole_to_u32(double whole) {
  if (std::isnan(whole) || whole <= 0.0) {
    return 0;
  }
  if (whole >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(whole);
}

// Rounded half away from zero, then saturated to signed 32-bit; NaN gives 0.
inline std::int32_t round_to_i32(double value) {
  return saturate_whole_to_i32(round_half_away(value));
}

// Rounded half away from zero, then clamped to 0 … 4294967295; NaN gives 0.
inline std::uint32_t round_to_u32(double value) {
  return clamp_whole_to_u32(round_half_away(value));
}

// Truncated toward zero, then saturated to signed 32-bit; NaN gives 0.
inline std::int32_t truncate_to_i32(double value) {
  return saturate_whole_to_i32(std::trunc(value));
}

// The scale factor to convert by: the one a display or window reported, widened to 64 bits,
// when it is a positive, finite, normal number in the type it was reported in; anything else
// (zero, negative, infinite, NaN, subnormal) counts as 1.0, as a window without a display does,
// since no conversion by it means anything. The check is made on the reported value: a float
// subnormal would widen to a normal double.
template <std::floating_point Reported> double checked_scale_factor(Reported reported) {
  if (!std::isnormal(reported) || reported < Reported{0}) {
    return 1.0;
  }
  return static_cast<double>(reported);
}

} // namespace runtime
