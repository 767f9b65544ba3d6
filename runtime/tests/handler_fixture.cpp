/*
 * SetUp resets the simulated engine, makes the test thread the engine's UI thread and routes
 * application events into events_. TearDown undoes this in a fixed order: it shuts the navigation
 * watchdogs down, empties the window and open-browser tables, ends every browser made through
 * browser(), and only then checks the ledger and the live handler-block count. browser() records
 * each browser so TearDown can end it. expect_balanced compares the ledger before and after a
 * single call.
 */
#include "handler_fixture.h"

#include "runtime/cef_impl/handler_object.h"
#include "runtime/lib/thread_identity.h"

#include <algorithm>

namespace runtime::testing_support {

std::vector<std::string> calls_on(const void* object) {
  // An unwatched object yields one marker entry rather than an empty list, so a check on it fails
  // visibly instead of passing.
  return cef_sim::object_calls(object).value_or(std::vector<std::string>{"<not watched>"});
}

std::size_t count_calls(const void* object, const std::string& call) {
  std::vector<std::string> calls = calls_on(object);
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

void HandlerTest::SetUp() {
  cef_sim::reset();
  // The engine's UI thread is the test's: the close handling checks it.
  set_ui_thread_identity(current_thread_identity());
  state_.app_event_callback.with_write([this](AppEventCallback& callback) {
    callback = [this](wendra::RunLoopEvent event) { events_.push_back(event.tag()); };
  });
}

void HandlerTest::TearDown() {
  // The tables hold engine references, so they are emptied before the browsers end and the ledger
  // is checked; otherwise their references would count as leaks.
  state_.navigation_watchdogs->shut_down();
  state_.windows.with_write([](WindowTable& table) { table.clear(); });
  state_.open_browsers.clear();
  for (cef_browser_t* made : made_browsers_) {
    cef_sim::end_browser(made);
  }
  state_.app_event_callback.with_write([](AppEventCallback& callback) { callback = {}; });
  EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
  EXPECT_EQ(live_handler_blocks.load(), 0) << "handler objects of the runtime still alive";
  // Clearing the identity keeps this test's thread from counting as the UI thread in the next
  // test.
  set_ui_thread_identity(0);
}

EngineRef<cef_browser_t> HandlerTest::browser(cef_sim::BrowserSpec spec) {
  cef_browser_t* made = cef_sim::make_browser(std::move(spec));
  made_browsers_.push_back(made);
  return EngineRef<cef_browser_t>::adopt(made);
}

ClientPayload HandlerTest::client_payload() const {
  ClientPayload payload;
  payload.custom_hosts = {"wendra.localhost", "ipc.localhost"};
  payload.custom_scheme = "http";
  payload.shared_state = state_;
  payload.start_url = "http://wendra.localhost/index.html";
  payload.window_id = 1;
  payload.hosted_webview = true;
  return payload;
}

void HandlerTest::expect_balanced(const std::function<void()>& call, const std::string& what) {
  const cef_sim::Mark mark = cef_sim::mark();
  call();
  const cef_sim::Ledger change = cef_sim::since(mark);
  EXPECT_TRUE(change.zero()) << what << ": " << change.describe();
}

} // namespace runtime::testing_support
