// The DPI of a native window by each of the system's means, and the fall-backs to 96.
#include "runtime/cef_impl/window_dpi.h"
#include "runtime/cef_impl/window_entry.h"

#include "win32_sim/control.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace runtime {
namespace {

// A per-window procedure answering 0, which window_dpi treats as no answer.
UINT WINAPI dpi_zero(HWND) {
  return 0;
}
UINT WINAPI dpi_144(HWND) {
  return 144;
}
// Returns different x and y values, so the test shows that the horizontal value is the one used.
HRESULT WINAPI monitor_120(HMONITOR, MONITOR_DPI_TYPE kind, UINT* x, UINT* y) {
  EXPECT_EQ(kind, MDT_EFFECTIVE_DPI);
  *x = 120;
  *y = 121;
  return 0;
}
// Returns a failing HRESULT, so the monitor route yields nothing.
HRESULT WINAPI monitor_fails(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*) {
  return static_cast<HRESULT>(0x80070057);
}

class WindowDpi : public testing::Test {
protected:
  void SetUp() override {
    win32_sim::reset();
    window_ = win32_sim::create_window({});
  }
  // Every device context taken while finding the DPI must have been released.
  void TearDown() override { EXPECT_EQ(win32_sim::outstanding_dcs(), 0u); }
  HWND window_ = nullptr;
};

TEST_F(WindowDpi, ByWindowThenByMonitor) {
  EXPECT_EQ(window_dpi(window_, {&dpi_144, &monitor_120}), 144u);
  EXPECT_EQ(window_dpi(window_, {&dpi_zero, &monitor_120}), 96u) << "0 is no answer";
  EXPECT_EQ(window_dpi(window_, {nullptr, &monitor_120}), 120u) << "the horizontal DPI";
  EXPECT_EQ(window_dpi(window_, {nullptr, &monitor_fails}), 96u);
  // MonitorFromWindow answers 0 once, so there is no monitor to ask and the result falls back to
  // 96.
  win32_sim::answer_next(win32_sim::Api::MonitorFromWindow, 0);
  EXPECT_EQ(window_dpi(window_, {nullptr, &monitor_120}), 96u);
  win32_sim::answer_next(win32_sim::Api::MonitorFromWindow, -1);
  EXPECT_EQ(window_dpi(window_, {nullptr, &monitor_120}), 96u);
}

// With no procedures given, the device context is the only route, and it is used only when the
// process is DPI aware.
TEST_F(WindowDpi, ByTheDeviceContextOnlyWhenTheProcessIsDpiAware) {
  win32_sim::set_system_dpi(144);
  EXPECT_EQ(window_dpi(window_, DpiProcedures{}), 144u);
  win32_sim::set_dpi_aware(false);
  EXPECT_EQ(window_dpi(window_, DpiProcedures{}), 96u);
  win32_sim::set_dpi_aware(true);
  win32_sim::answer_next(win32_sim::Api::GetDC, -1);
  EXPECT_EQ(window_dpi(window_, DpiProcedures{}), 96u);
}

// The call without procedures looks them up itself; a second call leaves the user32.dll load count
// unchanged.
TEST_F(WindowDpi, TheProcessLooksTheProceduresUpOnce) {
  win32_sim::set_window_dpi(window_, 144);
  EXPECT_EQ(window_dpi(window_), 144u);
  const unsigned loads = win32_sim::load_count("user32.dll");
  EXPECT_EQ(window_dpi(window_), 144u);
  EXPECT_EQ(win32_sim::load_count("user32.dll"), loads);
}

TEST(AutoResizeFractions, AZeroSizedWindowGivesZeroNotADivisionByZero) {
  // Works out as -50 / 200 = -0.25, and 4e9 / 4e9 = 1; a zero extent returns 0 for both signed and
  // unsigned offsets.
  EXPECT_FLOAT_EQ(extent_fraction(std::int32_t{-50}, 200u), -0.25f);
  EXPECT_FLOAT_EQ(extent_fraction(std::uint32_t{4000000000u}, 4000000000u), 1.0f)
      << "extents are unsigned";
  EXPECT_EQ(extent_fraction(std::int32_t{10}, 0u), 0.0f);
  EXPECT_EQ(extent_fraction(std::uint32_t{10}, 0u), 0.0f);
}

} // namespace
} // namespace runtime
