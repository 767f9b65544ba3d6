// Values that describe windows and displays: icons, themes, monitor records, the native handle,
// and the payloads of window changes that the runtime only stores or drops.
#pragma once

#include "wendra/units.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace wendra {

// RGBA pixels, four bytes per pixel in the order red, green, blue, alpha, rows from the top.
// The bytes are owned, or borrowed from data that lives for the whole run (a compiled-in icon),
// which is never freed. Icons compare by content.
struct Icon {
  std::variant<std::vector<std::uint8_t>, std::span<const std::uint8_t>> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::span<const std::uint8_t> pixels() const {
    if (const auto* owned = std::get_if<std::vector<std::uint8_t>>(&rgba))
      return *owned;
    return std::get<std::span<const std::uint8_t>>(rgba);
  }

  friend bool operator==(const Icon& a, const Icon& b) {
    auto x = a.pixels();
    auto y = b.pixels();
    return a.width == b.width && a.height == b.height &&
           std::equal(x.begin(), x.end(), y.begin(), y.end());
  }
};

enum class WindowTheme { Light, Dark };

enum class UserAttentionType { Critical, Informational };

enum class CursorIcon {
  Default,
  Crosshair,
  Hand,
  Arrow,
  Move,
  Text,
  Wait,
  Help,
  Progress,
  NotAllowed,
  ContextMenu,
  Cell,
  VerticalText,
  Alias,
  Copy,
  NoDrop,
  Grab,
  Grabbing,
  AllScroll,
  ZoomIn,
  ZoomOut,
  EResize,
  NResize,
  NeResize,
  NwResize,
  SResize,
  SeResize,
  SwResize,
  WResize,
  EwResize,
  NsResize,
  NeswResize,
  NwseResize,
  ColResize,
  RowResize,
};

enum class TitleBarStyle { Default, Transparent, Overlay };

enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };

enum class ProgressBarStatus { None, Normal, Indeterminate, Paused, Error };

struct ProgressBarState {
  ProgressBarStatus status = ProgressBarStatus::None;
  std::optional<std::uint64_t> progress; // percent, 0 to 100
  std::optional<std::string> text;
  friend bool operator==(const ProgressBarState&, const ProgressBarState&) = default;
};

struct Badge {
  std::optional<std::int64_t> count;
  std::optional<std::string> text;
  friend bool operator==(const Badge&, const Badge&) = default;
};

// One display, in physical pixels.
struct MonitorRecord {
  struct WorkArea {
    PhysicalPosition position;
    PhysicalSize size;
    friend bool operator==(const WorkArea&, const WorkArea&) = default;
  };

  std::optional<std::string> name; // always absent from this runtime
  PhysicalSize size;
  PhysicalPosition position;
  WorkArea work_area;
  double scale_factor = 1.0;

  friend bool operator==(const MonitorRecord&, const MonitorRecord&) = default;
};

// A window's native handle, kept opaque so that these headers need no Windows header.
struct NativeWindowHandle {
  void* hwnd = nullptr;
  friend bool operator==(const NativeWindowHandle&, const NativeWindowHandle&) = default;
};

struct HandleUnavailable {
  friend bool operator==(const HandleUnavailable&, const HandleUnavailable&) = default;
};

using NativeHandleResult = std::variant<NativeWindowHandle, HandleUnavailable>;

} // namespace wendra
