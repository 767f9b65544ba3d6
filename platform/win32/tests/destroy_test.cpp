/*
 * Tests how the simulated win32 model destroys windows. Destroying a window tears down its whole
 * subtree, leaves first, and runs each window's on_destroy callback exactly once. Afterwards the
 * handle is rejected, and a destroyed child leaves its parent and drops mouse capture. Only the
 * creating thread may destroy a window, handles are not reused, and a window procedure may destroy
 * its own window. Every window made through make_observed appends itself to the shared observed
 * vector when it goes, and the tests assert on that vector's order and size.
 */
#include "fixture.h"

#include <thread>
#include <vector>

namespace win32_test {
namespace {

class DestroyTest : public Win32Test {
protected:
  // Records each observed window and checks, from inside the observer, that the model is
  // usable again (the lock is released) and that the window is already gone.
  HWND make_observed(RECT rect, DWORD style, HWND parent) {
    win32_sim::WindowSpec spec;
    spec.rect = rect;
    spec.style = style;
    spec.parent = parent;
    spec.on_destroy = [this](HWND gone) {
      observed.push_back(gone);
      EXPECT_FALSE(win32_sim::window(gone).has_value());
      EXPECT_EQ(GetParent(gone), nullptr);
      // The window made here has no observer, so it never adds to observed; the count of four in
      // the first test depends on that.
      EXPECT_NE(make_window({0, 0, 1, 1}), nullptr);
    };
    return win32_sim::create_window(spec);
  }

  // Destruction order, filled only by the callbacks that make_observed installs.
  std::vector<HWND> observed;
};

TEST_F(DestroyTest, DescendantsGoFirstAndEachObserverIsToldOnce) {
  HWND root = make_observed({0, 0, 500, 500}, kDecorated, nullptr);
  HWND left = make_observed({0, 0, 100, 100}, WS_CHILD, root);
  HWND leaf = make_observed({0, 0, 10, 10}, WS_CHILD, left);
  HWND right = make_observed({0, 0, 100, 100}, WS_CHILD, root);
  HWND bystander = make_observed({0, 0, 10, 10}, 0, nullptr);
  // Set before the teardown so the later read shows that a destroyed window's properties read back
  // as null.
  SetPropW(leaf, u"name", reinterpret_cast<HANDLE>(1));

  ASSERT_TRUE(DestroyWindow(root));
  // Traced: leaf goes before its parent left, left's subtree goes before its sibling right, and
  // root goes last, after all its children, which go in creation order.
  EXPECT_EQ(observed, (std::vector<HWND>{leaf, left, right, root}));
  EXPECT_TRUE(win32_sim::window(bystander).has_value());

  // Cleared first, so the check below proves the failing call set the error itself.
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(root));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(GetPropW(leaf, u"name"), nullptr);
  // Still four: a rejected second destroy runs no callback again.
  EXPECT_EQ(observed.size(), 4u);
}

TEST_F(DestroyTest, DestroyingAChildLeavesItsParent) {
  HWND parent = make_observed({0, 0, 500, 500}, 0, nullptr);
  HWND first = make_observed({0, 0, 10, 10}, WS_CHILD, parent);
  HWND second = make_observed({0, 0, 10, 10}, WS_CHILD, parent);
  // Capture is put on the child so the test can show that destroying it releases capture.
  win32_sim::set_capture(first);

  ASSERT_TRUE(DestroyWindow(first));
  EXPECT_EQ(win32_sim::children(parent), std::vector<HWND>{second});
  EXPECT_EQ(win32_sim::capture(), nullptr);
  EXPECT_EQ(observed, std::vector<HWND>{first});
}

TEST_F(DestroyTest, OnlyTheOwnerThreadMayDestroy) {
  HWND window = make_observed({0, 0, 10, 10}, 0, nullptr);
  // Starts TRUE, so the FALSE check proves the other thread wrote the result.
  BOOL destroyed = TRUE;
  DWORD error = 0;
  std::thread other([&] {
    destroyed = DestroyWindow(window);
    error = GetLastError();
  });
  other.join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(win32_sim::window(window).has_value());
  // The refused call ran no callback.
  EXPECT_TRUE(observed.empty());
}

TEST_F(DestroyTest, HandlesAreNeverReused) {
  HWND first = destroyed_window();
  // After 100 more create-and-destroy cycles, none may hand back the first handle's value.
  for (int i = 0; i < 100; ++i) {
    HWND next = destroyed_window();
    ASSERT_NE(next, first);
  }
  EXPECT_FALSE(win32_sim::window(first).has_value());
}

TEST_F(DestroyTest, AProcedureMayDestroyItsOwnWindow) {
  HWND window =
      make_window({0, 0, 10, 10}, 0, nullptr,
                  [](HWND self, UINT, WPARAM, LPARAM) -> LRESULT { return DestroyWindow(self); });
  // deliver answers with the procedure's own result, here DestroyWindow's TRUE, so destroying from
  // inside delivery succeeded.
  EXPECT_EQ(win32_sim::deliver(window, 1, 0, 0), TRUE);
  EXPECT_FALSE(win32_sim::window(window).has_value());
}

} // namespace
} // namespace win32_test
