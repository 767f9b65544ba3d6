/*
 * Checks the model's window rectangles, client areas and point mapping for a table of styles, DPIs
 * and parent cases. It also covers how MapWindowPoints packs its shift and how SetParent keeps
 * position numbers and refuses cycles. Further tests show a frame changes only on SWP_FRAMECHANGED
 * or a fixed frame, and how SetWindowPos applies its flags. Each table row installs one primary
 * monitor at its DPI, so the frame thickness comes from that DPI.
 */
#include "fixture.h"

namespace win32_test {
namespace {

using win32_sim::MonitorSpec;

// One row: a window's style and position numbers, with the screen and client results the model
// must give.
struct GeometryCase {
  const char* label;
  UINT dpi;
  DWORD parent_style; // the child case's parent; 0 with no parent
  DWORD style;
  RECT rect;
  RECT window_on_screen;
  RECT client;
  POINT client_origin; // on the screen
  POINT in_parent;     // the client origin mapped into the parent (the screen with none)
};

// The parent of the child cases sits at (100, 50) with size 800 x 600 and a full frame.
const GeometryCase kGeometry[] = {
    {"decorated at 96",
     96,
     0,
     kDecorated,
     {100, 50, 900, 650},
     {100, 50, 900, 650},
     {0, 0, 784, 561},
     {108, 81},
     {108, 81}},
    {"decorated at 144",
     144,
     0,
     kDecorated,
     {100, 50, 900, 650},
     {100, 50, 900, 650},
     {0, 0, 776, 541},
     {112, 97},
     {112, 97}},
    {"resizable without caption at 96",
     96,
     0,
     WS_THICKFRAME,
     {100, 50, 900, 650},
     {100, 50, 900, 650},
     {0, 0, 784, 584},
     {108, 58},
     {108, 58}},
    {"frameless popup at 144",
     144,
     0,
     WS_POPUP | WS_CLIPCHILDREN,
     {100, 50, 900, 650},
     {100, 50, 900, 650},
     {0, 0, 800, 600},
     {100, 50},
     {100, 50}},
    {"child at 96",
     96,
     kDecorated,
     WS_CHILD | WS_VISIBLE,
     {10, 20, 210, 120},
     {118, 101, 318, 201},
     {0, 0, 200, 100},
     {118, 101},
     {10, 20}},
    {"child at 144",
     144,
     kDecorated,
     WS_CHILD | WS_CAPTION,
     {10, 20, 210, 120},
     {122, 117, 322, 217},
     {0, 0, 200, 100},
     {122, 117},
     {10, 20}},
};

// Lets gtest name a failing row by its label.
void PrintTo(const GeometryCase& c, std::ostream* out) {
  *out << c.label;
}

class GeometryTable : public Win32Test, public ::testing::WithParamInterface<GeometryCase> {};

// Traced for "decorated at 96": the frame {8, 31, 8, 8} leaves an 800 by 600 window a client of
// 784 by 561 at (108, 81). A child's numbers count from its parent's client origin, so (10, 20)
// lands at (118, 101), and its client keeps the full 200 by 100.
TEST_P(GeometryTable, RectanglesAndMappedPoints) {
  const GeometryCase& c = GetParam();
  // One monitor covering every window, so all of them take c.dpi.
  win32_sim::set_monitors({{{0, 0, 3000, 2000}, {0, 0, 3000, 1960}, c.dpi, true}});
  HWND parent = c.parent_style ? make_window({100, 50, 900, 650}, c.parent_style) : nullptr;
  HWND window = make_window(c.rect, c.style, parent);

  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect, c.window_on_screen);
  ASSERT_TRUE(GetClientRect(window, &rect));
  EXPECT_EQ(rect, c.client);

  POINT on_screen{0, 0};
  // The return packs the shift in x in the low 16 bits and in y in the high 16: (108, 81) gives
  // 108 | 81 << 16.
  const int shift = MapWindowPoints(window, nullptr, &on_screen, 1);
  EXPECT_EQ(on_screen, c.client_origin);
  EXPECT_EQ(shift, c.client_origin.x | (c.client_origin.y << 16));

  POINT in_parent{0, 0};
  // GetParent is null for a top-level window, so that mapping goes to the screen and in_parent
  // equals client_origin.
  MapWindowPoints(window, GetParent(window), &in_parent, 1);
  EXPECT_EQ(in_parent, c.in_parent);

  // The model stores the client rectangle in screen coordinates.
  EXPECT_EQ(win32_sim::window(window)->client_rect,
            (RECT{c.client_origin.x, c.client_origin.y, c.client_origin.x + c.client.right,
                  c.client_origin.y + c.client.bottom}));
}

// One test instance per table row.
INSTANTIATE_TEST_SUITE_P(Windows, GeometryTable, ::testing::ValuesIn(kGeometry));

TEST_F(Win32Test, MapWindowPointsPacksNegativeShiftsInSixteenBits) {
  HWND window = make_window({300, 200, 500, 400}, kDecorated);
  POINT points[2] = {{308, 231}, {0, 0}};
  // The window's client origin is (308, 231), so the shift from the screen is (-308, -231). Each
  // part is masked to 16 bits before packing: 0xFECC in the low half and 0xFF19 in the high.
  const int shift = MapWindowPoints(nullptr, window, points, 2);
  EXPECT_EQ(points[0], (POINT{0, 0}));
  EXPECT_EQ(points[1], (POINT{-308, -231}));
  EXPECT_EQ(static_cast<std::uint32_t>(shift), (0xFFFFu & -308) | ((0xFFFFu & -231) << 16));
}

TEST_F(Win32Test, SetParentKeepsThePositionNumbers) {
  HWND first = make_window({100, 100, 500, 500}, WS_POPUP);
  HWND second = make_window({1000, 10, 1500, 500}, kDecorated);
  HWND child = make_window({10, 20, 60, 70}, WS_CHILD, first);

  // The child's (10, 20) is kept and now counts from second's client origin (1008, 41), giving the
  // screen rectangle below.
  EXPECT_EQ(SetParent(child, second), first);
  RECT rect{};
  GetWindowRect(child, &rect);
  EXPECT_EQ(rect, (RECT{1018, 61, 1068, 111}));
  EXPECT_EQ(win32_sim::children(first), std::vector<HWND>{});
  EXPECT_EQ(win32_sim::children(second), std::vector<HWND>{child});

  // With no parent the same numbers become screen coordinates.
  EXPECT_EQ(SetParent(child, nullptr), second);
  GetWindowRect(child, &rect);
  EXPECT_EQ(rect, (RECT{10, 20, 60, 70}));
  EXPECT_EQ(GetParent(child), nullptr);
}

TEST_F(Win32Test, SetParentRefusesCycles) {
  HWND root = make_window({0, 0, 100, 100});
  HWND middle = make_window({0, 0, 50, 50}, WS_CHILD, root);
  HWND leaf = make_window({0, 0, 10, 10}, WS_CHILD, middle);

  // Neither the window itself nor any of its descendants may become its parent; each refusal
  // leaves the tree unchanged.
  for (HWND new_parent : {root, middle, leaf}) {
    SetLastError(0);
    EXPECT_EQ(SetParent(root, new_parent), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(GetParent(root), nullptr);
  EXPECT_EQ(GetParent(leaf), middle);
}

TEST_F(Win32Test, FrameFollowsTheStyleOnlyAfterFrameChanged) {
  HWND window = make_window({100, 100, 900, 700}, WS_POPUP | WS_VISIBLE);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  // The call answers the previous style.
  EXPECT_EQ(SetWindowLongPtrW(window, GWL_STYLE, style | kDecorated), style);

  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client, (RECT{0, 0, 800, 600})) << "the frame must wait for SWP_FRAMECHANGED";

  ASSERT_TRUE(
      SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED));
  GetClientRect(window, &client);
  // The frame is carved out of the unchanged outer rectangle: 800 - 16 = 784 and 600 - 39 = 561.
  EXPECT_EQ(client, (RECT{0, 0, 784, 561}));
  EXPECT_EQ(win32_sim::window(window)->rect, (RECT{100, 100, 900, 700}));

  SetWindowLongPtrW(window, GWL_STYLE, style);
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
  GetClientRect(window, &client);
  EXPECT_EQ(client, (RECT{0, 0, 800, 600}));
}

TEST_F(Win32Test, FixedFrameSurvivesFrameChanged) {
  HWND window = make_window({0, 0, 400, 300}, kDecorated);
  // A fixed frame replaces the computed one and survives SWP_FRAMECHANGED: 400 - 1 - 3 = 396 and
  // 300 - 2 - 4 = 294.
  win32_sim::set_frame(window, RECT{1, 2, 3, 4});
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client, (RECT{0, 0, 396, 294}));

  // Clearing the fixed frame brings back the computed frame at once, with no SWP_FRAMECHANGED: 400
  // - 16 = 384 and 300 - 39 = 261.
  win32_sim::set_frame(window, std::nullopt);
  GetClientRect(window, &client);
  EXPECT_EQ(client, (RECT{0, 0, 384, 261}));
}

TEST_F(Win32Test, SetWindowPosMovesAndSizesAsFlagged) {
  struct Case {
    UINT flags;
    RECT expected;
  };
  // Traced from (10, 10, 110, 110): with neither NOMOVE nor NOSIZE the window moves to (5, 6) and
  // becomes 70 by 80. NOMOVE keeps (10, 10), NOSIZE keeps 100 by 100, and both together change
  // nothing. The other flags have no effect on the rectangle.
  const Case cases[] = {
      {SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS, {5, 6, 75, 86}},
      {SWP_NOMOVE, {10, 10, 80, 90}},
      {SWP_NOSIZE, {5, 6, 105, 106}},
      {SWP_NOMOVE | SWP_NOSIZE, {10, 10, 110, 110}},
  };
  for (const Case& c : cases) {
    HWND window = make_window({10, 10, 110, 110});
    ASSERT_TRUE(SetWindowPos(window, nullptr, 5, 6, 70, 80, c.flags)) << c.flags;
    EXPECT_EQ(win32_sim::window(window)->rect, c.expected) << c.flags;
  }

  HWND window = make_window({10, 10, 110, 110}, kDecorated);
  // Negative sizes are clamped to zero, so the rectangle collapses to (1, 2).
  ASSERT_TRUE(SetWindowPos(window, nullptr, 1, 2, -5, -6, 0));
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(win32_sim::window(window)->rect, (RECT{1, 2, 1, 2}));
  EXPECT_EQ(client, (RECT{0, 0, 0, 0})) << "a client area is never negative";
}

} // namespace
} // namespace win32_test
