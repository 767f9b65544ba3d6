// The configuration's reading as window attributes.
#include "runtime/cef_impl/window_attributes.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

using wendra::LogicalPosition;
using wendra::LogicalSize;
using wendra::PixelUnit;
using wendra::SizeConstraints;
using wendra::WindowAttributes;
using wendra::WindowConfig;

TEST(WindowAttributesFromConfig, TheApplicationsMainWindow) {
  WindowConfig main;
  main.title = "Orbel Sigmo";
  main.width = 1100;
  main.height = 740;

  WindowAttributes expected;
  expected.title = "Orbel Sigmo";
  expected.inner_size = LogicalSize{1100, 740};
  expected.size_constraints = SizeConstraints{};
  expected.resizable = expected.maximizable = expected.minimizable = expected.closable = true;
  expected.focus = expected.focusable = expected.visible = expected.decorations = true;
  expected.shadow = true;
  expected.fullscreen = expected.maximized = expected.transparent = false;
  expected.always_on_bottom = expected.always_on_top = false;
  expected.visible_on_all_workspaces = expected.content_protected = false;
  EXPECT_EQ(window_attributes_from_config(main), expected);
}

TEST(WindowAttributesFromConfig, EdgeCasesOfTheKeys) {
  WindowConfig config;
  config.x = 40; // without "y"
  config.max_width = 900.5;
  config.resizable = false;
  config.maximizable = true;
  config.background_color = wendra::Color{1, 2, 3, 4};
  const WindowAttributes a = window_attributes_from_config(config);

  EXPECT_FALSE(a.position.has_value()) << "the engine places the window";
  EXPECT_EQ(a.size_constraints,
            (SizeConstraints{std::nullopt, std::nullopt, PixelUnit{900.5}, std::nullopt}));
  EXPECT_FALSE(a.theme.has_value());
  EXPECT_EQ(a.resizable, std::optional<bool>(false)) << "false, not unset";
  EXPECT_EQ(a.maximizable, std::optional<bool>(true));
  EXPECT_EQ(a.background_color, (wendra::Color{1, 2, 3, 4}));
  EXPECT_FALSE(a.browser_window);
  EXPECT_FALSE(a.icon.has_value());
  EXPECT_FALSE(a.min_inner_size.has_value());

  config.y = -20;
  config.theme = wendra::WindowTheme::Dark;
  const WindowAttributes placed = window_attributes_from_config(config);
  EXPECT_EQ(placed.position, (wendra::Position{LogicalPosition{40, -20}}));
  EXPECT_EQ(placed.theme, wendra::WindowTheme::Dark);
}

} // namespace
} // namespace runtime
