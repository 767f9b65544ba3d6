/*
 * Test steps that end windows: one destroys windows by request and pumps the simulated engine
 * until each leaves the table; the other closes a window's first web view's browser as its user
 * would, waits for the engine to end it, then reports the window gone.
 */
#include "window_request_steps.h"

#include "window_fixture.h"

#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_table.h"

#include "cef_sim/control.h"

namespace runtime::testing_support {

void destroy_windows(const SharedRuntimeState& state, std::initializer_list<std::uint32_t> ids) {
  // Every request goes out before any wait, so no window's end waits on another's request.
  for (std::uint32_t id : ids) {
    apply(state, id, WindowRequest{WindowRequest::Destroy{}});
  }
  for (std::uint32_t id : ids) {
    EXPECT_TRUE(cef_sim::pump_until([&] { return !window_exists(state, id); }));
  }
}

void end_browser_window(const SharedRuntimeState& state, std::uint32_t id) {
  std::optional<EngineRef<cef_browser_t>> browser = state.windows.with_read(
      [&](const WindowTable& table) -> std::optional<EngineRef<cef_browser_t>> {
        const WindowEntry* window = find_window(table, id);
        if (window == nullptr || window->webviews.empty()) {
          return std::nullopt;
        }
        return window->webviews.front().browser();
      });
  ASSERT_TRUE(browser.has_value());
  // The id is read while the reference is still held; after the reset only this id can find the
  // browser in the engine's list.
  const int browser_id = call_method(browser->get(), &cef_browser_t::get_identifier);
  cef_sim::user_close_browser_window(browser->get());
  browser->reset();
  EXPECT_TRUE(cef_sim::pump_until([&] {
    for (const cef_sim::BrowserInfo& info : cef_sim::browsers()) {
      if (info.id == browser_id) {
        return !info.valid;
      }
    }
    // A browser that the engine no longer lists counts as ended.
    return true;
  }));
  // What the browser's life-span handler does when its browser goes.
  on_window_gone(id, state);
}

} // namespace runtime::testing_support
