// Screen metrics: the rounding and saturating conversions, the late-bound DPI functions, monitor
// records of displays, and the monitor lookups against the simulated engine's display list.
#include "monitor_record_print.h"

#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/platform_helpers.h"
#include "runtime/cef_webview/windows.h"
#include "runtime/lib/numeric_conversions.h"
#include "runtime/lib/thread_identity.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {
namespace {

using namespace std::string_view_literals;
using wendra::MonitorRecord;

// The NaN and infinity inputs below check the edge cases: NaN gives 0 from each conversion, and
// either infinity pins the result to the end of the target range.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Each row gives one input and the result expected from each of the three conversions.
// round_to_i32 rounds halves away from zero, round_to_u32 also clamps any negative result to 0,
// and truncate_to_i32 drops the fraction toward zero. All three saturate instead of wrapping. For
// example, 4294967294.5 rounds to 4294967295, which is kMaxU32 unsigned but too large for int32,
// so the signed forms give kMax32.
TEST(NumericConversions, RoundHalfAwayAndSaturate) {
  struct Case {
    double value;
    std::int32_t rounded;
    std::uint32_t rounded_unsigned;
    std::int32_t truncated;
  };
  // The pair -0.5 and -1.9 shows the rounding and truncating forms split: -0.5 rounds to -1 but
  // truncates to 0.
  const Case cases[] = {
      {2.5, 3, 3, 2},
      {-2.5, -3, 0, -2},
      {-0.5, -1, 0, 0},
      {0.49999999999999994, 0, 0, 0}, // adding 0.5 and flooring would give 1
      {-1.9, -2, 0, -1},
      {2147483646.5, kMax32, 2147483647u, 2147483646},
      {-2147483648.5, kMin32, 0, kMin32},
      {4294967294.5, kMax32, kMaxU32, kMax32},
      {1e12, kMax32, kMaxU32, kMax32},
      {-1e12, kMin32, 0, kMin32},
      {kInfinity, kMax32, kMaxU32, kMax32},
      {-kInfinity, kMin32, 0, kMin32},
      {kNaN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Streaming the input value makes a failure name the row that broke.
    EXPECT_EQ(round_to_i32(c.value), c.rounded) << c.value;
    EXPECT_EQ(round_to_u32(c.value), c.rounded_unsigned) << c.value;
    EXPECT_EQ(truncate_to_i32(c.value), c.truncated) << c.value;
  }
}

// A running engine stand-in on a fresh Win32 model; this thread is the UI thread. The engine
// keeps each display object it handed out until its shutdown, after which the ledger is zero.
class Screen : public ::testing::Test {
protected:
  // Both simulations are reset before the engine starts, so no display list, window or call record
  // carries over from an earlier test.
  void SetUp() override {
    cef_sim::reset();
    win32_sim::reset();
    cef_sim::set_process_arguments({"app"});
    ASSERT_NE(cef_api_hash(CEF_API_VERSION, 0), nullptr);
    const cef_main_args_t args{};
    cef_settings_t settings{};
    // The settings struct carries its own size, as CEF structs do, so it is set before the call.
    settings.size = sizeof settings;
    settings.no_sandbox = 1;
    ASSERT_EQ(cef_initialize(&args, &settings, nullptr, nullptr), 1);
    // Marks the test thread as the UI thread, so code that checks for the UI thread finds this
    // one.
    set_ui_thread_identity(current_thread_identity());
  }
  // The UI identity is cleared first, then the engine is shut down. Only after that can the ledger
  // and the count of live handler blocks show every engine object and runtime handler released.
  void TearDown() override {
    set_ui_thread_identity(0);
    cef_shutdown();
    EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
    EXPECT_EQ(live_handler_blocks.load(), 0);
    cef_sim::reset();
  }
};

// Traces the user32.dll load count. The two get_dpi_for_window_fn calls load it twice. The later
// lookup with the procedure turned off still loads it a third time. The NUL-holding name adds no
// load, so the count ends at 3.
TEST_F(Screen, DpiFunctionsAreLookedUpOnEveryUseAndMayBeMissing) {
  HWND window = win32_sim::create_window({});
  win32_sim::set_window_dpi(window, 144);
  GetDpiForWindowFn dpi_for_window = get_dpi_for_window_fn();
  ASSERT_NE(dpi_for_window, nullptr);
  EXPECT_EQ(dpi_for_window(window), 144u);
  EXPECT_NE(get_dpi_for_window_fn(), nullptr);
  EXPECT_EQ(win32_sim::load_count("user32.dll"), 2u) << "loaded on each call, never freed";

  GetDpiForMonitorFn dpi_for_monitor = get_dpi_for_monitor_fn();
  ASSERT_NE(dpi_for_monitor, nullptr);
  UINT x = 0;
  UINT y = 0;
  // The first simulated monitor was given no DPI of its own and reports 96.
  EXPECT_EQ(dpi_for_monitor(win32_sim::monitors().at(0).handle, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 96u);

  win32_sim::set_procedure_available("user32.dll", "GetDpiForWindow", false);
  EXPECT_EQ(get_dpi_for_window_fn(), nullptr);
  win32_sim::set_module_available("shcore.dll", false);
  EXPECT_EQ(get_dpi_for_monitor_fn(), nullptr);

  // A library name holding a NUL is no name at all: nothing loads.
  EXPECT_EQ(get_function("user32.dll\0shcore.dll"sv, "GetDpiForWindow\0"sv), nullptr);
  EXPECT_EQ(win32_sim::load_count("user32.dll"), 3u);
}

// A procedure name has to keep its terminating NUL inside the view. A plain literal converted to a
// string_view leaves it out, so the call exits with code 101. The threadsafe style runs the child
// by re-executing the test binary.
TEST(GetFunctionDeath, ProcedureNameWithoutItsNulIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((void)get_function("user32.dll", "GetDpiForWindow"), testing::ExitedWithCode(101),
              "must end with a NUL");
  EXPECT_EXIT((void)get_function("user32.dll", ""), testing::ExitedWithCode(101),
              "must end with a NUL");
}

// A display of the test's own, for values the engine stand-in's pixel arithmetic cannot hold.
struct FakeDisplay {
  // Bounds and work area are in DIP, and the scale turns them into pixels.
  cef_rect_t bounds{};
  cef_rect_t work_area{};
  float scale = 1.0f;
};

// The lambdas capture nothing, so they convert to the C function pointers the slots hold. Each
// reads back the FakeDisplay that make_handler stores with the object.
EngineRef<cef_display_t> fake_display(FakeDisplay values) {
  cef_display_t slots{};
  slots.get_device_scale_factor = [](cef_display_t* self) noexcept {
    return payload_of<FakeDisplay>(self).scale;
  };
  slots.get_bounds = [](cef_display_t* self) noexcept {
    return payload_of<FakeDisplay>(self).bounds;
  };
  slots.get_work_area = [](cef_display_t* self) noexcept {
    return payload_of<FakeDisplay>(self).work_area;
  };
  return EngineRef<cef_display_t>::adopt(make_handler(slots, values));
}

// Builds an expected record with no name, which matches what display_to_monitor produces.
MonitorRecord record(wendra::PhysicalPosition position, wendra::PhysicalSize size,
                     MonitorRecord::WorkArea work_area, double scale) {
  MonitorRecord out;
  out.position = position;
  out.size = size;
  out.work_area = work_area;
  out.scale_factor = scale;
  return out;
}

TEST_F(Screen, DisplayToMonitorScalesRoundsAndSaturates) {
  struct Case {
    const char* label;
    FakeDisplay display;
    MonitorRecord expected;
  };
  // Worked values: 3 at 1.5 is 4.5, which rounds to 5, and -3 gives -5. 2e9 at 3.0 is 6e9, which
  // saturates to kMax32 and kMaxU32. An extent of -2 read as unsigned is 4294967294, and halving
  // it gives 2147483647. An extent of -1 gives 2147483647.5, which rounds to 2147483648.
  const Case cases[] = {
      {"left of the primary at 1.5",
       {{-600, 0, 600, 400}, {-600, 0, 600, 380}, 1.5f},
       record({-900, 0}, {900, 600}, {{-900, 0}, {900, 570}}, 1.5)},
      {"halves away from zero",
       {{3, -3, 3, 1}, {-3, 3, 1, 3}, 1.5f},
       record({5, -5}, {5, 2}, {{-5, 5}, {2, 5}}, 1.5)},
      {"saturation at both ends",
       {{2000000000, -2000000000, 2000000000, 10}, {kMax32, kMin32, kMax32, 0}, 3.0f},
       record({kMax32, kMin32}, {kMaxU32, 30}, {{kMax32, kMin32}, {kMaxU32, 0}}, 3.0)},
      {"negative extents read as unsigned",
       {{0, 0, -2, -1}, {0, 0, -2, -1}, 0.5f},
       record({0, 0}, {2147483647u, 2147483648u}, {{0, 0}, {2147483647u, 2147483648u}}, 0.5)},
  };
  for (const Case& c : cases) {
    EngineRef<cef_display_t> display = fake_display(c.display);
    EXPECT_EQ(display_to_monitor(display.get()), c.expected) << c.label;
    EXPECT_EQ(display_to_monitor(display.get()).name, std::nullopt);
  }
}

TEST_F(Screen, DisplayToMonitorReadsTheEnginesDisplayAndKeepsNoReference) {
  cef_sim::set_displays({{{-600, 0, 600, 400}, {-600, 0, 600, 360}, 1.5f, true}});
  auto display = EngineRef<cef_display_t>::adopt(cef_sim::make_display(0));
  const auto before = cef_sim::mark();
  EXPECT_EQ(display_to_monitor(display.get()),
            record({-900, 0}, {900, 600}, {{-900, 0}, {900, 540}}, 1.5));
  // The mark taken before the conversion shows no reference gained or left open during it.
  EXPECT_TRUE(cef_sim::since(before).zero()) << cef_sim::since(before).describe();
}

TEST_F(Screen, UnusableScaleFactorCountsAsOne) {
  // NaN, zero, negative, infinite and the smallest denormal scale are all treated as 1, so the
  // pixel values equal the DIP values.
  for (float scale :
       {std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.5f,
        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()}) {
    EngineRef<cef_display_t> display =
        fake_display({{-600, 0, 600, 400}, {-600, 0, 600, 380}, scale});
    EXPECT_EQ(display_to_monitor(display.get()),
              record({-600, 0}, {600, 400}, {{-600, 0}, {600, 380}}, 1.0))
        << scale;
  }
}

TEST_F(Screen, PrimaryAndEveryMonitorComeFromTheEnginesDisplaysAndAreReleased) {
  // The second display is flagged primary. At 1.5 it maps to 2880, -300 and 1920x1080, and its
  // work area height of 680 becomes 1020.
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, false},
                         {{1920, -200, 1280, 720}, {1920, -200, 1280, 680}, 1.5f, true}});
  const MonitorRecord left = record({0, 0}, {1920, 1080}, {{0, 0}, {1920, 1040}}, 1.0);
  const MonitorRecord right = record({2880, -300}, {1920, 1080}, {{2880, -300}, {1920, 1020}}, 1.5);
  const auto before = cef_sim::mark();
  EXPECT_EQ(primary_monitor(), right);
  // The monitors come back in the engine's display order.
  EXPECT_EQ(available_monitors(), (std::vector<MonitorRecord>{left, right}));
  EXPECT_EQ(cef_sim::since(before).external_references, (std::map<std::string, std::int64_t>{}))
      << "every display handed out was released";

  // With no displays, each lookup reports nothing instead of failing.
  cef_sim::set_displays({});
  EXPECT_EQ(primary_monitor(), std::nullopt);
  EXPECT_EQ(monitor_from_point(0, 0), std::nullopt);
  EXPECT_TRUE(available_monitors().empty());
}

// The point is in screen pixels. Two displays at scale 1.5 side by side: the left one covers
// pixels 0 to 2880, the right one begins at 1920 in DIP. A pixel point at x 2500 lies on the
// left one; read as DIP it would lie on the right one.
TEST_F(Screen, PointLookupReadsThePointAsPixels) {
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.5f, true},
                         {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 1.5f, false}});
  // 1920x1080 at 1.5 is 2880x1620, and the 1040 work area height becomes 1560.
  const MonitorRecord left = record({0, 0}, {2880, 1620}, {{0, 0}, {2880, 1560}}, 1.5);
  const MonitorRecord right = record({2880, 0}, {2880, 1620}, {{2880, 0}, {2880, 1560}}, 1.5);
  cef_sim::clear_calls();
  EXPECT_EQ(monitor_from_point(2500, 10), left);
  EXPECT_EQ(monitor_from_point(2900, 10), right);
  std::vector<std::string> lookups;
  // The recorded arguments show each point sent to the engine as a 1x1 rectangle at the point,
  // with the pixel flag set.
  for (const cef_sim::Call& call : cef_sim::calls("cef_display_get_matching_bounds")) {
    lookups.push_back(call.arguments);
  }
  EXPECT_EQ(lookups,
            (std::vector<std::string>{"2500, 10, 1x1, pixels 1", "2900, 10, 1x1, pixels 1"}));
}

TEST_F(Screen, PointLookupTruncatesAndSaturatesThePoint) {
  // Two displays side by side at the far corner of the coordinate range, the corner display on
  // the right; (2147483647, -2147483648) lies just outside it and nearest to it.
  cef_sim::set_displays(
      {{{2147481647, kMin32, 1000, 1000}, {2147481647, kMin32, 1000, 960}, 1.0f, true},
       {{2147482647, kMin32, 1000, 1000}, {2147482647, kMin32, 1000, 900}, 1.0f, false}});
  const MonitorRecord inner =
      record({2147481647, kMin32}, {1000, 1000}, {{2147481647, kMin32}, {1000, 960}}, 1.0);
  const MonitorRecord corner =
      record({2147482647, kMin32}, {1000, 1000}, {{2147482647, kMin32}, {1000, 900}}, 1.0);
  // Both coordinates saturate, giving (kMax32, kMin32). The y value -2147483000.5 used below
  // truncates to -2147483000, which lies inside both displays' rows.
  EXPECT_EQ(monitor_from_point(1e12, -1e12), corner);
  // x 2147482646.9 lies on the inner display once truncated (rounding would give the corner's).
  EXPECT_EQ(monitor_from_point(2147482646.9, -2147483000.5), inner);
  // 2147482647 is exactly the corner display's first column.
  EXPECT_EQ(monitor_from_point(2147482647.0, -2147483000.5), corner);
}

} // namespace
} // namespace runtime
