/*
 * Tests of the simulated per-thread last error. Calls that succeed, including GetPropW finding
 * nothing, leave an earlier value in place, and a failing call overwrites it. A value set on one
 * thread is never seen by another thread, which starts at zero.
 */
#include "fixture.h"

#include <thread>

namespace win32_test {
namespace {

TEST_F(Win32Test, SuccessLeavesTheLastErrorAndFailureSetsIt) {
  HWND parent = make_window({0, 0, 100, 100});
  HWND child = make_window({0, 0, 10, 10}, WS_CHILD, parent);

  // A marker value; it is still there after the four calls below, which shows that none of them
  // wrote the last error.
  SetLastError(1234);
  EXPECT_EQ(GetParent(parent), nullptr) << "a top-level window has no parent";
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_TRUE(SetWindowPos(child, nullptr, 1, 1, 5, 5, 0));
  EXPECT_EQ(GetPropW(child, u"missing"), nullptr);
  EXPECT_EQ(GetLastError(), 1234u);

  EXPECT_EQ(GetParent(destroyed_window()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Win32Test, EachThreadHasItsOwnLastError) {
  SetLastError(5);
  DWORD seen_at_start = 99;
  DWORD seen_after_failure = 0;
  std::thread other([&] {
    // A new thread starts from zero, not from the 5 set on the test thread.
    seen_at_start = GetLastError();
    LoadLibraryW(u"missing.dll");
    seen_after_failure = GetLastError();
  });
  other.join();
  EXPECT_EQ(seen_at_start, 0u);
  EXPECT_EQ(seen_after_failure, ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetLastError(), 5u);
}

// The subclassing sequence relies on it: clear, replace, and a zero answer with a zero last
// error would mean "there was no procedure".
TEST_F(Win32Test, ReplacingTheProcedureAnswersThePreviousOne) {
  HWND window = make_window({0, 0, 10, 10});
  WNDPROC replacement = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 7; };
  // Cleared first, so the zero last error checked below shows the replacement succeeded and is not
  // a value left over.
  SetLastError(0);
  const LONG_PTR previous =
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(replacement));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(previous), &DefWindowProcW);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(replacement));
  EXPECT_EQ(win32_sim::deliver(window, 1, 0, 0), 7);
}

} // namespace
} // namespace win32_test
