/*
 * Implements the shared event log and the runtime objects the window and browser tests hand to the
 * engine. Every slot appends a text entry to one process-wide log and releases each engine object
 * it receives, so a test compares the log with an expected sequence and checks that reference
 * counts fall back to zero. Answers the engine asks for come from public fields that tests change
 * between calls, and getters hand out a new reference with give(). ViewsTest brings the engine up
 * with a cleared log and shuts it down at the end unless the test already did.
 */
#include "views_fixture.h"

namespace cef_test {

// The suffix makes an off-thread callback fail any comparison with an expected entry; the mutex is
// needed because such callbacks can come from other threads.
void EventLog::add(std::string event) {
  if (!cef_sim::is_ui_thread()) {
    event += " OFF-UI";
  }
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

// Returns everything logged so far and leaves the log empty; tests also call it just to discard
// setup entries.
std::vector<std::string> EventLog::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(events_, {});
}

// Copies without clearing, so a test can check that nothing arrived before a pump and still take
// the entries later.
std::vector<std::string> EventLog::peek() {
  std::lock_guard lock(mutex_);
  return events_;
}

// Counts whole-entry matches only: "do_close 1 OFF-UI" does not count as "do_close 1".
std::size_t EventLog::count(const std::string& event) {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
}

// Function-local static, so every test object and every test share one log; ViewsTest::SetUp
// clears it.
EventLog& events() {
  static EventLog log;
  return log;
}

// Formats as x,y,width,height, e.g. {30, 40, 800, 600} gives "30,40,800,600".
std::string rect_text(const cef_rect_t& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

cef_browser_t* create_native_browser(TestClient& client, HWND parent, DWORD style) {
  cef_window_info_t info{};
  info.size = sizeof info;
  info.parent_window = parent;
  info.style = style;
  // x, y, width, height; as a Win32 RECT this window is 10,20,310,220.
  info.bounds = {10, 20, 300, 200};
  EngineString url("http://wendra.localhost/index.html");
  return cef_browser_host_create_browser_sync(&info, client.give(), url.get(), nullptr, nullptr,
                                              nullptr);
}

namespace {

int browser_id(cef_browser_t* browser) {
  return browser->get_identifier(browser);
}

} // namespace

TestLifeSpan::TestLifeSpan() {
  // Each slot reads the browser's id before releasing the reference it was handed.
  api.on_after_created = [](cef_life_span_handler_t*, cef_browser_t* b) {
    events().add("on_after_created " + std::to_string(browser_id(b)));
    release(b);
  };
  api.do_close = [](cef_life_span_handler_t* self, cef_browser_t* b) {
    events().add("do_close " + std::to_string(browser_id(b)));
    release(b);
    return static_cast<TestLifeSpan*>(from(self))->do_close_answer;
  };
  api.on_before_close = [](cef_life_span_handler_t*, cef_browser_t* b) {
    events().add("on_before_close " + std::to_string(browser_id(b)));
    release(b);
  };
}

TestClient::TestClient() {
  api.get_life_span_handler = [](cef_client_t* self) -> cef_life_span_handler_t* {
    // Hands the engine a new reference; the close test checks that life_span.refs is back at 0
    // once every such answer was released.
    return static_cast<TestClient*>(from(self))->life_span.give();
  };
}

TestWindowDelegate::TestWindowDelegate() {
  auto& view = api.base.base;
  // Both limits default to {0,0}; the user-action tests set a 400x300 minimum to see resizes
  // clamped.
  view.get_minimum_size = [](cef_view_delegate_t* self, cef_view_t* v) {
    release(v);
    return of(self)->minimum;
  };
  view.get_maximum_size = [](cef_view_delegate_t* self, cef_view_t* v) {
    release(v);
    return of(self)->maximum;
  };
  view.on_child_view_changed = [](cef_view_delegate_t*, cef_view_t* v, int added,
                                  cef_view_t* child) {
    events().add("window on_child_view_changed " + std::to_string(added));
    release(v);
    release(child);
  };
  api.get_window_runtime_style = [](cef_window_delegate_t*) {
    events().add("get_window_runtime_style");
    return CEF_RUNTIME_STYLE_ALLOY;
  };
  // Logs and answers no parent, leaving both out-parameters untouched.
  api.get_parent_window = [](cef_window_delegate_t*, cef_window_t* w, int*, int*) -> cef_window_t* {
    events().add("get_parent_window");
    release(w);
    return nullptr;
  };
  api.is_frameless = [](cef_window_delegate_t* self, cef_window_t* w) {
    release(w);
    return of(self)->frameless;
  };
  api.get_initial_bounds = [](cef_window_delegate_t* self, cef_window_t* w) {
    events().add("get_initial_bounds");
    release(w);
    return of(self)->initial_bounds;
  };
  // Read on every user resize, so a test can refuse resizes from then on by setting
  // can_resize_answer to 0.
  api.can_resize = [](cef_window_delegate_t* self, cef_window_t* w) {
    release(w);
    return of(self)->can_resize_answer;
  };
  api.on_window_created = [](cef_window_delegate_t*, cef_window_t* w) {
    events().add("on_window_created");
    release(w);
  };
  api.can_close = [](cef_window_delegate_t* self, cef_window_t* w) {
    events().add("can_close");
    release(w);
    return of(self)->can_close_answer;
  };
  api.on_window_closing = [](cef_window_delegate_t*, cef_window_t* w) {
    events().add("on_window_closing");
    release(w);
  };
  api.on_window_destroyed = [](cef_window_delegate_t*, cef_window_t* w) {
    events().add("on_window_destroyed");
    release(w);
  };
  api.on_window_activation_changed = [](cef_window_delegate_t* self, cef_window_t* w, int active) {
    // The delegate's address modulo 100000 tags each entry, so a test with two windows recomputes
    // the tag from delegate.get() to tell them apart.
    events().add("activation " + std::to_string(reinterpret_cast<std::uintptr_t>(self) % 100000) +
                 " " + std::to_string(active));
    release(w);
  };
  api.on_window_bounds_changed = [](cef_window_delegate_t*, cef_window_t* w,
                                    const cef_rect_t* bounds) {
    events().add("bounds " + rect_text(*bounds));
    release(w);
  };
  api.on_window_fullscreen_transition = [](cef_window_delegate_t*, cef_window_t* w, int done) {
    events().add("fullscreen transition " + std::to_string(done));
    release(w);
  };
}

TestBrowserViewDelegate::TestBrowserViewDelegate() {
  auto& view = api.base;
  view.on_parent_view_changed = [](cef_view_delegate_t*, cef_view_t* v, int added,
                                   cef_view_t* parent) {
    events().add("view on_parent_view_changed " + std::to_string(added));
    release(v);
    release(parent);
  };
  view.on_window_changed = [](cef_view_delegate_t*, cef_view_t* v, int added) {
    events().add("view on_window_changed " + std::to_string(added));
    release(v);
  };
  view.get_preferred_size = [](cef_view_delegate_t*, cef_view_t* v) {
    events().add("view get_preferred_size");
    release(v);
    return cef_size_t{};
  };
  view.on_layout_changed = [](cef_view_delegate_t*, cef_view_t* v, const cef_rect_t* bounds) {
    events().add("view on_layout_changed " + rect_text(*bounds));
    release(v);
  };
  view.on_focus = [](cef_view_delegate_t*, cef_view_t* v) {
    events().add("view on_focus");
    release(v);
  };
  view.on_blur = [](cef_view_delegate_t*, cef_view_t* v) {
    events().add("view on_blur");
    release(v);
  };
  api.on_browser_created = [](cef_browser_view_delegate_t*, cef_browser_view_t* v,
                              cef_browser_t* b) {
    events().add("on_browser_created " + std::to_string(browser_id(b)));
    release(v);
    release(b);
  };
  api.on_browser_destroyed = [](cef_browser_view_delegate_t*, cef_browser_view_t* v,
                                cef_browser_t* b) {
    events().add("on_browser_destroyed " + std::to_string(browser_id(b)));
    release(v);
    release(b);
  };
  api.get_browser_runtime_style = [](cef_browser_view_delegate_t* self) {
    events().add("get_browser_runtime_style");
    // Returns the style field, which the misuse test sets to the invalid value 3.
    return static_cast<TestBrowserViewDelegate*>(from(self))->style;
  };
}

void ViewsTest::SetUp() {
  // The Win32 layer and the log are reset before initialize, so windows and entries from an
  // earlier test cannot show up, and initialize must answer 1.
  EngineTest::SetUp();
  win32_sim::reset();
  events().take();
  cef_sim::allow(cef_sim::Finding::EmptyRuntimeSlot); // the test objects fill what they need
  ASSERT_EQ(initialize(app), 1);
}

void ViewsTest::TearDown() {
  // Some tests call shutdown themselves; running is checked so it is not called twice.
  if (running) {
    shutdown();
  }
  EngineTest::TearDown();
}

} // namespace cef_test
