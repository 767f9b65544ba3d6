// Runtime objects for the window and browser tests: delegates, a client and its life-span
// handler, each logging its calls (with a mark when one comes off the UI thread) and releasing
// every engine object it is handed, as the runtime does.
#pragma once

#include "fixture.h"

#include <win32_sim/control.h>

#include <mutex>
#include <string>
#include <vector>

namespace cef_test {

// The calls the test objects saw, in order.
class EventLog {
public:
  void add(std::string event);
  std::vector<std::string> take();
  std::vector<std::string> peek();
  std::size_t count(const std::string& event);

private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

EventLog& events();

// Whether the test objects saw `event` (the whole entry).
inline bool seen(const std::string& event) {
  return events().count(event) > 0;
}

// Releases one reference on an engine object handed to a slot.
template <class T> void release(T* object) {
  if (object != nullptr) {
    auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object);
    base->release(base);
  }
}

std::string rect_text(const cef_rect_t& r);

struct TestLifeSpan : Counted<cef_life_span_handler_t> {
  int do_close_answer = 0;
  TestLifeSpan();
};

struct TestClient : Counted<cef_client_t> {
  TestLifeSpan life_span;
  TestClient();
};

// A native browser (no Views window) on the test site at (10, 20), 300 x 200: a child of `parent`
// with `style`, or a top-level window of its own when `parent` is null.
cef_browser_t* create_native_browser(TestClient& client, HWND parent, DWORD style);

struct TestWindowDelegate : Counted<cef_window_delegate_t> {
  int can_close_answer = 1;
  int can_resize_answer = 1;
  int frameless = 0;
  cef_rect_t initial_bounds{100, 100, 800, 600};
  cef_size_t minimum{0, 0};
  cef_size_t maximum{0, 0};
  TestWindowDelegate();
  static TestWindowDelegate* of(void* self) { return static_cast<TestWindowDelegate*>(from(self)); }
};

struct TestBrowserViewDelegate : Counted<cef_browser_view_delegate_t> {
  cef_runtime_style_t style = CEF_RUNTIME_STYLE_ALLOY;
  TestBrowserViewDelegate();
};

// A running engine; each test ends with cef_shutdown and a zero ledger.
class ViewsTest : public EngineTest {
protected:
  void SetUp() override;
  void TearDown() override;
  TestApp app;
};

} // namespace cef_test
