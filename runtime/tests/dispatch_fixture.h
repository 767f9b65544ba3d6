// What the dispatcher tests share: small pending windows, a loop whose work runs on a thread of
// its own, a way to look at the UI side from that thread, and a watchdog that ends the process
// when a test hangs instead of leaving CI waiting.
#pragma once

#include "engine_fixture.h"

#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/posting.h"

#include "wendra/pending.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace runtime::testing_support {

// A window with, unless told otherwise, one web view on about:blank that bears its label.
wendra::NewWindowSpec pending_window(std::string label, bool with_webview = true,
                                     bool use_https = false);

// Runs `fn` on the UI thread and answers its value; from any other thread.
template <class T> T on_ui_thread(const UiDispatchHandle& handle, std::function<T()> fn) {
  Reply<T> answer = ask_ui_thread<T>(handle, [&](ReplyTo<T> reply) {
    return UiMessage{UiMessage::RunClosure{[reply, fn] { send_reply<T>(reply, fn()); }}};
  });
  return std::move(answer).value();
}

// Whether the window holds the web view, as the UI thread's table says; from any other thread.
bool holds_webview(const UiDispatchHandle& handle, std::uint32_t window_id,
                   std::uint32_t webview_id);

// The zoom level of the engine's browser behind the web view in that window, none when the
// window does not hold it; from any thread but the UI thread.
std::optional<double> webview_zoom(const UiDispatchHandle& handle, std::uint32_t window_id,
                                   std::uint32_t webview_id);

// Waits, a few seconds at most, until `done` holds; answers whether it did.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(5));

// Ends the process with a message when not disarmed (destroyed) within the bound.
class Watchdog {
public:
  explicit Watchdog(std::string what, std::chrono::seconds bound = std::chrono::seconds(20));
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false; // guarded by mutex_
  std::thread thread_;
};

class DispatchTest : public EngineTest {
protected:
  // Runs the loop; once it runs, `work` runs on a thread of its own, and an exit request
  // follows when it returns. Answers the loop's exit code.
  std::int32_t run_on_worker(std::function<void(const UiDispatchHandle&)> work);

  std::vector<std::string> log;
};

} // namespace runtime::testing_support
