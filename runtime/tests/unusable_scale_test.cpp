// Web views whose display reports a scale that no conversion can use (zero, negative, not
// finite, subnormal) place and measure themselves at scale 1, as a window without a display does.
//
// The system here lacks GetDpiForWindow, as older ones do: a native child browser then takes its
// scale from its monitor's DPI, which a monitor may report as 0. The process looks the procedure
// up once, so every test of this suite takes it away before anything looks.
#include "webview_ops_fixture.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <type_traits>
#include <variant>

namespace wendra {
// Readable failures: the rectangle's numbers, logical ones marked, instead of its bytes.
void PrintTo(const Rect& rect, std::ostream* out) {
  std::visit(
      [out](const auto& p) {
        *out << (std::is_same_v<std::decay_t<decltype(p)>, LogicalPosition> ? "logical " : "")
             << p.x << "," << p.y;
      },
      rect.position);
  std::visit(
      [out](const auto& s) {
        *out << (std::is_same_v<std::decay_t<decltype(s)>, LogicalSize> ? " logical " : " ")
             << s.width << "x" << s.height;
      },
      rect.size);
}
} // namespace wendra

namespace runtime {
namespace {

using testing_support::add_child;
using testing_support::app_window;
using testing_support::apply;
using testing_support::ask;
using testing_support::post_exit;
using wendra::LogicalPosition;
using wendra::LogicalSize;
using wendra::PhysicalPosition;
using wendra::PhysicalSize;
using Request = WebviewRequest;

class UnusableScale : public testing_support::WebviewOpsTest {
protected:
  void SetUp() override {
    WebviewOpsTest::SetUp();
    win32_sim::set_procedure_available("user32.dll", "GetDpiForWindow", false);
  }
};

// Sets the web view's bounds in physical and then in logical units; at scale 1 both read back
// as given.
void expect_scale_one(const UiDispatchHandle& handle, std::uint32_t w, std::uint32_t v) {
  const wendra::Rect physical{PhysicalPosition{30, 60}, PhysicalSize{450, 300}};
  const wendra::Rect logical{LogicalPosition{10, 20}, LogicalSize{300, 200}};
  const wendra::Rect logical_read{PhysicalPosition{10, 20}, PhysicalSize{300, 200}};
  for (const auto& [given, expected] : {std::pair{physical, physical}, {logical, logical_read}}) {
    apply(handle, w, v, Request::SetWebviewBounds{given});
    auto bounds = ask<wendra::Rect>(handle, w, v, [](auto r) { return Request::WebviewBounds{r}; });
    ASSERT_TRUE(bounds && bounds->ok());
    EXPECT_EQ(bounds->value(), expected);
  }
}

TEST_F(UnusableScale, ABrowserViewCountsItsDisplaysUnusableScaleAsOne) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    for (float scale :
         {0.0f, -1.5f, std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()}) {
      SCOPED_TRACE(scale);
      cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, scale, true}});
      expect_scale_one(handle, created.window_id, created.webview->dispatcher.webview_id);
    }
    post_exit(handle);
  });
}

TEST_F(UnusableScale, AChildBrowserCountsAMonitorDpiOfZeroAsScaleOne) {
  run([&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, app_window("main")).value();
    const std::uint32_t child = add_child(handle, created.window_id,
                                          wendra::Rect{LogicalPosition{0, 0}, LogicalSize{10, 10}});
    win32_sim::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 0, true}});
    expect_scale_one(handle, created.window_id, child);
    post_exit(handle);
  });
}

} // namespace
} // namespace runtime
