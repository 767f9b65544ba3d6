// The attribute record of one window: what its creator asked for. The runtime keeps it with the
// window, applies most of it when the window is created and answers queries from it. Optional
// flags are three-state on purpose: unset is not the same as false (an unset `resizable` counts
// as true, an unset `focusable` leaves the engine's default).
#pragma once

#include "wendra/units.h"
#include "wendra/window_values.h"

#include <optional>
#include <string>

namespace wendra {

struct WindowAttributes {
  std::optional<std::string> title;
  std::optional<Icon> icon;
  std::optional<Position> position;
  std::optional<Size> inner_size;
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  std::optional<SizeConstraints> size_constraints;
  bool center = false;
  std::optional<Color> background_color;
  bool browser_window = false; // a native top-level browser instead of a views window
  std::optional<bool> resizable;
  std::optional<bool> maximizable;
  std::optional<bool> minimizable;
  std::optional<bool> closable;
  std::optional<bool> fullscreen;
  std::optional<bool> focus;
  std::optional<bool> focusable;
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<bool> transparent;
  std::optional<bool> decorations;
  std::optional<bool> always_on_bottom;
  std::optional<bool> always_on_top;
  std::optional<bool> visible_on_all_workspaces;
  std::optional<bool> content_protected;
  std::optional<bool> shadow;
  std::optional<WindowTheme> theme;

  friend bool operator==(const WindowAttributes&, const WindowAttributes&) = default;
};

} // namespace wendra
