/*
 * Tests how the model ties DPI to monitors. A window takes the DPI of the monitor it overlaps
 * most, and a child follows its top-level window. MonitorFromWindow picks the largest overlap and
 * otherwise applies the flagged fallback. GetDpiForMonitor checks its handle against the current
 * monitor table, device contexts are counted and report the system DPI, and a frame keeps the DPI
 * it was computed at. SetUp installs the two monitors below and keeps their handles for the tests
 * to compare against.
 */
#include "fixture.h"

#include <shellscalingapi.h>

namespace win32_test {
namespace {

using win32_sim::MonitorSpec;

// A 96 DPI monitor on the left and a primary 144 DPI one on its right.
const MonitorSpec kLeft{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, false};
// The work area is 60 pixels shorter than the monitor, so the two rectangles differ.
const MonitorSpec kRight{{1920, 0, 4800, 1620}, {1920, 0, 4800, 1560}, 144, true};

class DpiTest : public Win32Test {
protected:
  void SetUp() override {
    Win32Test::SetUp();
    win32_sim::set_monitors({kLeft, kRight});
    // Index 0 is read as kLeft and index 1 as kRight, matching the order passed to set_monitors.
    const auto table = win32_sim::monitors();
    left = table[0].handle;
    right = table[1].handle;
  }
  HMONITOR left = nullptr;
  HMONITOR right = nullptr;
};

TEST_F(DpiTest, WindowDpiFollowsTheMonitorItIsOn) {
  HWND window = make_window({100, 100, 900, 700}, kDecorated);
  HWND child = make_window({0, 0, 50, 50}, WS_CHILD, window);
  EXPECT_EQ(GetDpiForWindow(window), 96u);

  // Traced: x from 1800 to 2600 overlaps the left monitor by 120 pixels (1800 to 1920) and the
  // right by 680, so the right's 144 wins.
  win32_sim::set_window_rect(window, {1800, 100, 2600, 700}); // mostly on the right
  EXPECT_EQ(GetDpiForWindow(window), 144u);
  EXPECT_EQ(GetDpiForWindow(child), 144u) << "a child follows its top-level window";
  // The derived value is also stored on the model's window record.
  EXPECT_EQ(win32_sim::window(window)->dpi, 144u);

  // An explicit DPI overrides the monitor's DPI until it is cleared with nullopt.
  win32_sim::set_window_dpi(window, 120);
  EXPECT_EQ(GetDpiForWindow(window), 120u);

  win32_sim::set_monitors({});
  win32_sim::set_window_dpi(window, std::nullopt);
  // With no monitor and no override, the answer falls back to 96.
  EXPECT_EQ(GetDpiForWindow(window), 96u) << "no monitors at all";
}

TEST_F(DpiTest, MonitorFromWindowPicksTheLargestOverlapThenTheFallback) {
  struct Case {
    const char* label;
    RECT rect;
    DWORD flags;
    int expected; // index into the table, -1 for none
  };
  // Traced: "mostly right" has 20 pixels on the left and 80 on the right. The tie splits 50 and 50
  // and goes to table index 0. Off-screen rectangles depend only on the flag. Nearest picks the
  // left for a rectangle above and to its left, and the right for one below it or past x 4800,
  // even at zero area.
  const Case cases[] = {
      {"inside the left", {10, 10, 100, 100}, MONITOR_DEFAULTTONULL, 0},
      {"mostly right", {1900, 0, 2000, 100}, MONITOR_DEFAULTTONULL, 1},
      {"a tie goes to the first", {1870, 0, 1970, 100}, MONITOR_DEFAULTTONULL, 0},
      {"off screen, null", {-500, -500, -400, -400}, MONITOR_DEFAULTTONULL, -1},
      {"off screen, primary", {-500, -500, -400, -400}, MONITOR_DEFAULTTOPRIMARY, 1},
      {"off screen, nearest", {-500, -500, -400, -400}, MONITOR_DEFAULTTONEAREST, 0},
      {"below the right, nearest", {4000, 1700, 4100, 1800}, MONITOR_DEFAULTTONEAREST, 1},
      {"empty window, nearest", {5000, 10, 5000, 10}, MONITOR_DEFAULTTONEAREST, 1},
  };
  const HMONITOR handles[] = {left, right};
  for (const Case& c : cases) {
    HWND window = make_window(c.rect);
    EXPECT_EQ(MonitorFromWindow(window, c.flags), c.expected < 0 ? nullptr : handles[c.expected])
        << c.label;
  }

  HWND window = make_window({10, 10, 100, 100});
  SetLastError(0);
  // 3 is none of the three MONITOR_DEFAULTTO values, so it is rejected rather than treated as a
  // fallback.
  EXPECT_EQ(MonitorFromWindow(window, 3), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  win32_sim::set_monitors({});
  // With an empty table, even the primary and nearest fallbacks have nothing to return.
  for (DWORD flags : {MONITOR_DEFAULTTONULL, MONITOR_DEFAULTTOPRIMARY, MONITOR_DEFAULTTONEAREST}) {
    EXPECT_EQ(MonitorFromWindow(window, flags), nullptr) << flags;
  }
}

TEST_F(DpiTest, GetDpiForMonitorAnswersEffectiveDpiOfCurrentHandles) {
  UINT x = 0;
  UINT y = 0;
  EXPECT_EQ(GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);
  EXPECT_EQ(y, 144u);
  // Only effective DPI is answered, and both output pointers are required.
  EXPECT_EQ(GetDpiForMonitor(right, MDT_RAW_DPI, &x, &y), E_INVALIDARG);
  EXPECT_EQ(GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, nullptr, &y), E_INVALIDARG);

  // Reinstalling an identical table keeps the old handles; the shorter table below does not.
  win32_sim::set_monitors({kLeft, kRight});
  EXPECT_EQ(win32_sim::monitors()[1].handle, right) << "an unchanged table keeps its handles";

  win32_sim::set_monitors({kRight});
  EXPECT_EQ(GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG)
      << "a handle from an older table";
  EXPECT_EQ(GetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
}

TEST_F(DpiTest, DeviceContextsBalanceAndReportTheSystemDpi) {
  HWND window = make_window({0, 0, 10, 10});
  HWND other = make_window({0, 0, 10, 10});
  HDC context = GetDC(window);
  HDC screen = GetDC(nullptr);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(screen, nullptr);
  // Both the window's DC and the screen's DC count until they are released.
  EXPECT_EQ(win32_sim::outstanding_dcs(), 2u);

  EXPECT_EQ(GetDeviceCaps(context, LOGPIXELSX), 144) << "the primary monitor's DPI";
  // Index 90 answers 0.
  EXPECT_EQ(GetDeviceCaps(context, 90), 0);
  win32_sim::set_system_dpi(120);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 120);
  // A DPI-unaware process sees 96 whatever the system DPI is, here 120.
  win32_sim::set_dpi_aware(false);
  EXPECT_FALSE(IsProcessDPIAware());
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);

  // A DC must be released with the window it came from; the mismatch leaves it outstanding, which
  // is why the next release still succeeds.
  EXPECT_EQ(ReleaseDC(other, context), 0) << "the wrong window";
  EXPECT_EQ(ReleaseDC(window, context), 1);
  EXPECT_EQ(ReleaseDC(window, context), 0) << "released already";
  // Once released, the handle answers 0 for any capability.
  EXPECT_EQ(GetDeviceCaps(context, LOGPIXELSX), 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(win32_sim::outstanding_dcs(), 0u);
}

TEST_F(DpiTest, FrameScalesWithTheDpiAtCreation) {
  HWND window = make_window({2000, 100, 2800, 700}, kDecorated);
  // At 144 DPI the 96 DPI frame {8, 31, 8, 8} is scaled by 1.5: 8 becomes 12, and 31 gives 46.5,
  // shown as 47.
  EXPECT_EQ(win32_sim::window(window)->frame, (RECT{12, 47, 12, 12}));

  // Moving to the 96 DPI monitor changes the frame only when it is recomputed.
  SetWindowPos(window, nullptr, 100, 100, 0, 0, SWP_NOSIZE);
  EXPECT_EQ(win32_sim::window(window)->frame, (RECT{12, 47, 12, 12}));
  // The recompute uses the window's current monitor: after the move to (100, 100) that is the left
  // one, at 96 DPI.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
  EXPECT_EQ(win32_sim::window(window)->frame, (RECT{8, 31, 8, 8}));
}

} // namespace
} // namespace win32_test
