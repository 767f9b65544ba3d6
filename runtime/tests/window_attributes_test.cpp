// The configuration's reading as window attributes.
#include "runtime/cef_impl/window_attributes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace runtime {
namespace {

using wendra::LogicalPosition;
using wendra::LogicalSize;
using wendra::PixelUnit;
using wendra::SizeConstraints;
using wendra::WindowAttributes;
using wendra::WindowConfig;

// The config sets only the title and size, so every other flag in the expected record is the
// default the reading fills in, and the fields left unset in `expected` must stay unset.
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
  // With x given but no y, the position stays unset: a half-given position is dropped rather than
  // completed with zero.
  config.x = 40; // without "y"
  // A fractional maximum survives as the PixelUnit's double, and max_width is the only one of the
  // four constraints set.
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
  // The min/max keys go into size_constraints, never into min_inner_size.
  EXPECT_FALSE(a.min_inner_size.has_value());

  // Adding y, negative here, completes the position at 40,-20, and the theme key is passed through
  // as given.
  config.y = -20;
  config.theme = wendra::WindowTheme::Dark;
  const WindowAttributes placed = window_attributes_from_config(config);
  EXPECT_EQ(placed.position, (wendra::Position{LogicalPosition{40, -20}}));
  EXPECT_EQ(placed.theme, wendra::WindowTheme::Dark);
}

// Each flag key against its field: the key set one way and every other flag key the other way,
// so a field read from its neighbour's key (focus and focusable, always on top and always on
// bottom) comes out wrong.
struct FlagWiring {
  const char* key;
  // Pointers to members let one loop set and read every flag through its wiring entry.
  bool WindowConfig::*config;
  std::optional<bool> WindowAttributes::*field;
};

const FlagWiring kFlags[] = {
    {"resizable", &WindowConfig::resizable, &WindowAttributes::resizable},
    {"maximizable", &WindowConfig::maximizable, &WindowAttributes::maximizable},
    {"minimizable", &WindowConfig::minimizable, &WindowAttributes::minimizable},
    {"closable", &WindowConfig::closable, &WindowAttributes::closable},
    {"fullscreen", &WindowConfig::fullscreen, &WindowAttributes::fullscreen},
    {"focus", &WindowConfig::focus, &WindowAttributes::focus},
    {"focusable", &WindowConfig::focusable, &WindowAttributes::focusable},
    {"maximized", &WindowConfig::maximized, &WindowAttributes::maximized},
    {"visible", &WindowConfig::visible, &WindowAttributes::visible},
    {"transparent", &WindowConfig::transparent, &WindowAttributes::transparent},
    {"decorations", &WindowConfig::decorations, &WindowAttributes::decorations},
    {"alwaysOnBottom", &WindowConfig::always_on_bottom, &WindowAttributes::always_on_bottom},
    {"alwaysOnTop", &WindowConfig::always_on_top, &WindowAttributes::always_on_top},
    {"visibleOnAllWorkspaces", &WindowConfig::visible_on_all_workspaces,
     &WindowAttributes::visible_on_all_workspaces},
    {"contentProtected", &WindowConfig::content_protected, &WindowAttributes::content_protected},
    {"shadow", &WindowConfig::shadow, &WindowAttributes::shadow},
};

TEST(WindowAttributesFromConfig, EachFlagComesFromItsOwnKey) {
  for (const FlagWiring& odd_one : kFlags) {
    for (const bool value : {true, false}) {
      WindowConfig config;
      // center is also set the other way, so a field read from the center key would show up in the
      // list as well.
      config.center = !value;
      for (const FlagWiring& flag : kFlags) {
        // Every flag key starts opposite to `value` and only odd_one's key is flipped to it, so
        // exactly one field should read `value`.
        config.*flag.config = !value;
      }
      config.*odd_one.config = value;
      const WindowAttributes a = window_attributes_from_config(config);
      std::vector<std::string> set_to_value;
      for (const FlagWiring& flag : kFlags) {
        // Every flag must come out set, never unset, since its key was given one way or the other.
        EXPECT_TRUE((a.*flag.field).has_value()) << flag.key;
        if (a.*flag.field == value) {
          set_to_value.push_back(flag.key);
        }
      }
      if (a.center == value) {
        set_to_value.push_back("center");
      }
      // Any extra key in the list means a field was read from the wrong key; an empty list means
      // the odd one's field ignored its own key.
      EXPECT_EQ(set_to_value, std::vector<std::string>{odd_one.key}) << "value " << value;
    }
  }
  // The loop shows that center never follows the flag keys; this checks that center set alone
  // reads true.
  WindowConfig centred;
  centred.center = true;
  EXPECT_TRUE(window_attributes_from_config(centred).center);
}

// Every length of one type in a place of its own: a minimum read as a maximum, or a width as a
// height, shows.
TEST(WindowAttributesFromConfig, EachLengthComesFromItsOwnKey) {
  // Each length gets a distinct number from 11 to 18, so a swap between position, size, minimum
  // and maximum shows as a mismatch.
  WindowConfig config;
  config.x = 11;
  config.y = 12;
  config.width = 13;
  config.height = 14;
  config.min_width = 15;
  config.min_height = 16;
  config.max_width = 17;
  config.max_height = 18;
  const WindowAttributes a = window_attributes_from_config(config);
  EXPECT_EQ(a.position, (wendra::Position{LogicalPosition{11, 12}}));
  EXPECT_EQ(a.inner_size, (wendra::Size{LogicalSize{13, 14}}));
  ASSERT_TRUE(a.size_constraints.has_value());
  // Returns the length only when it holds the double alternative, so a length stored as the other
  // alternative reads as none and fails the comparison.
  auto logical = [](const std::optional<PixelUnit>& length) -> std::optional<double> {
    if (!length || !std::holds_alternative<double>(*length)) {
      return std::nullopt;
    }
    return std::get<double>(*length);
  };
  EXPECT_EQ(logical(a.size_constraints->min_width), 15.0);
  EXPECT_EQ(logical(a.size_constraints->min_height), 16.0);
  EXPECT_EQ(logical(a.size_constraints->max_width), 17.0);
  EXPECT_EQ(logical(a.size_constraints->max_height), 18.0);
  // The inner-size limits stay unset because the config's min/max keys feed size_constraints only.
  EXPECT_FALSE(a.min_inner_size.has_value());
  EXPECT_FALSE(a.max_inner_size.has_value());
}

} // namespace
} // namespace runtime
