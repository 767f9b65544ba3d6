// Shared set-up of the win32 tests: every test starts from the model's defaults.
#pragma once

#include <win32_sim/control.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

namespace win32_test {

constexpr DWORD kDecorated =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

class Win32Test : public ::testing::Test {
protected:
  void SetUp() override { win32_sim::reset(); }
  void TearDown() override { win32_sim::reset(); }

  static HWND make_window(RECT rect, DWORD style = 0, HWND parent = nullptr,
                          WNDPROC procedure = nullptr) {
    win32_sim::WindowSpec spec;
    spec.rect = rect;
    spec.style = style;
    spec.parent = parent;
    spec.procedure = procedure;
    return win32_sim::create_window(spec);
  }

  // A handle that once named a window and no longer does.
  static HWND destroyed_window() {
    HWND handle = make_window({0, 0, 10, 10});
    DestroyWindow(handle);
    return handle;
  }
};

} // namespace win32_test

// Readable failures for the plain structs.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline bool operator==(const POINT& a, const POINT& b) {
  return a.x == b.x && a.y == b.y;
}
inline std::ostream& operator<<(std::ostream& out, const POINT& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}
