// Shared pieces of the engine's tests: runtime objects that count their references and calls,
// and a fixture that starts each test from a fresh engine and ends it on a zero ledger.
#pragma once

#include "cef_api/cef_api.h"
#include "cef_sim/control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cef_test {

// A runtime object as the runtime builds one: the C structure first, then a reference count
// the base slots keep. The block outlives its last release, so a test can read `refs` after
// the engine is done with it. Each `give` hands one reference out, so 0 at the end means
// every one came back exactly once.
template <class T> struct Counted {
  T api{};
  std::atomic<int> refs{0};

  Counted() {
    auto& b = base();
    b.size = sizeof(T);
    b.add_ref = [](cef_base_ref_counted_t* self) { from(self)->refs++; };
    b.release = [](cef_base_ref_counted_t* self) { return --from(self)->refs == 0 ? 1 : 0; };
    b.has_one_ref = [](cef_base_ref_counted_t* self) { return from(self)->refs == 1 ? 1 : 0; };
    b.has_at_least_one_ref = [](cef_base_ref_counted_t* self) {
      return from(self)->refs >= 1 ? 1 : 0;
    };
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  cef_base_ref_counted_t& base() { return *reinterpret_cast<cef_base_ref_counted_t*>(&api); }
  T* get() { return &api; }
  // One more reference, handed to the engine with the pointer.
  T* give() {
    refs++;
    return &api;
  }
  static Counted* from(void* self) { return reinterpret_cast<Counted*>(self); }
};

// A task that runs `body` and remembers how often and on which thread.
struct TestTask : Counted<cef_task_t> {
  std::function<void()> body;
  std::atomic<int> runs{0};
  std::thread::id ran_on;

  explicit TestTask(std::function<void()> fn = {}) : body(std::move(fn)) {
    api.execute = [](cef_task_t* self) {
      auto* task = static_cast<TestTask*>(from(self));
      task->ran_on = std::this_thread::get_id();
      task->runs++;
      if (task->body) {
        task->body();
      }
    };
  }
};

struct TestBrowserProcessHandler : Counted<cef_browser_process_handler_t> {
  std::atomic<int> context_initialized{0};
  std::atomic<int> preferences_registered{0};
  std::atomic<int> pump_requests{0};
  std::mutex mutex;
  std::vector<std::thread::id> pump_threads;
  std::vector<int64_t> pump_delays;
  std::function<void()> inside_pump; // run inside each pump request, outside `mutex`
  std::vector<cef_sim::CommandLineSnapshot> relaunch_lines;
  std::vector<std::thread::id> relaunch_threads;
  int relaunch_answer = 1;

  TestBrowserProcessHandler();
  static TestBrowserProcessHandler* of(void* self) {
    return static_cast<TestBrowserProcessHandler*>(from(self));
  }
};

struct TestApp : Counted<cef_app_t> {
  TestBrowserProcessHandler handler;
  bool hand_out_handler = true;
  Counted<cef_render_process_handler_t> render_handler;
  std::atomic<int> command_line_calls{0};
  std::atomic<int> schemes_registered{0};
  std::string process_type = "<none>";
  std::optional<cef_sim::CommandLineSnapshot> seen_command_line;
  // Added by on_before_command_line_processing, as the runtime adds its switches.
  std::string added_switch = "from-app";

  TestApp();
  static TestApp* of(void* self) { return static_cast<TestApp*>(from(self)); }
};

// An owned engine string for a UTF-8 literal, cleared at scope end.
class EngineString {
public:
  explicit EngineString(std::string_view text) {
    cef_string_utf8_to_utf16(text.data(), text.size(), &value_);
  }
  ~EngineString() { cef_string_utf16_clear(&value_); }
  EngineString(const EngineString&) = delete;
  EngineString& operator=(const EngineString&) = delete;
  const cef_string_t* get() const { return &value_; }

private:
  cef_string_t value_{};
};

std::string to_utf8(const cef_string_t& text);

// The entries of `all` that begin with `prefix`, in order (event and call logs).
std::vector<std::string> starting_with(const std::vector<std::string>& all,
                                       std::string_view prefix);

cef_settings_t default_settings();

// Every test starts on a fresh engine (API version fixed) and must end on a zero ledger.
class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // cef_initialize with `app` (given one reference) and `settings`.
  int initialize(TestApp& app, const cef_settings_t& settings = default_settings());
  void shutdown();

  bool running = false; // between a successful initialize and shutdown
};

} // namespace cef_test
