/*
 * Builds the wendra::WindowAttributes for a new window from its WindowConfig: the flags are copied
 * as given, optional min and max lengths become logical PixelUnit values, and browser_window is
 * always set false, so such a window opens as a Views window.
 */
#include "runtime/cef_impl/window_attributes.h"

#include <optional>

namespace runtime {
namespace {

// nullopt passes through unchanged; a given number becomes a PixelUnit of the same value.
std::optional<wendra::PixelUnit> logical_length(const std::optional<double>& value) {
  if (!value) {
    return std::nullopt;
  }
  return wendra::PixelUnit{*value};
}

} // namespace

wendra::WindowAttributes window_attributes_from_config(const wendra::WindowConfig& config) {
  wendra::WindowAttributes a;
  a.title = config.title;
  // A position is set only when both x and y are given; with only one of them the window gets
  // none.
  if (config.x && config.y) {
    a.position = wendra::LogicalPosition{*config.x, *config.y};
  }
  // Width and height are always taken as logical units.
  a.inner_size = wendra::LogicalSize{config.width, config.height};
  a.size_constraints =
      wendra::SizeConstraints{logical_length(config.min_width), logical_length(config.min_height),
                              logical_length(config.max_width), logical_length(config.max_height)};
  a.center = config.center;
  a.background_color = config.background_color;
  a.browser_window = false;
  a.resizable = config.resizable;
  a.maximizable = config.maximizable;
  a.minimizable = config.minimizable;
  a.closable = config.closable;
  a.fullscreen = config.fullscreen;
  a.focus = config.focus;
  a.focusable = config.focusable;
  a.maximized = config.maximized;
  a.visible = config.visible;
  a.transparent = config.transparent;
  a.decorations = config.decorations;
  a.always_on_bottom = config.always_on_bottom;
  a.always_on_top = config.always_on_top;
  a.visible_on_all_workspaces = config.visible_on_all_workspaces;
  a.content_protected = config.content_protected;
  a.shadow = config.shadow;
  a.theme = config.theme;
  return a;
}

} // namespace runtime
