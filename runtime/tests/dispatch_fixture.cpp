/*
 * Helpers shared by the dispatcher tests. They build pending window specs, read the UI thread's
 * table and the simulated browsers through on_ui_thread, poll a condition against a deadline, and
 * arm a watchdog thread that ends the process if a test hangs. run_on_worker starts the loop and,
 * once it runs, hands the test body to a worker thread, then posts an exit request when that body
 * returns.
 */
#include "dispatch_fixture.h"

#include "window_loop.h"

#include "runtime/cef_impl/window_table.h"

#include "cef_sim/control.h"

#include <cstdio>
#include <cstdlib>

namespace runtime::testing_support {

wendra::NewWindowSpec pending_window(std::string label, bool with_webview, bool use_https) {
  wendra::NewWindowSpec spec;
  // The label is copied here because it is moved into the web view's label below.
  spec.label = label;
  if (with_webview) {
    wendra::NewWebviewSpec webview;
    webview.label = std::move(label);
    webview.url = "about:blank";
    webview.attributes.use_https_scheme = use_https;
    spec.webview = std::move(webview);
  }
  return spec;
}

bool holds_webview(const UiDispatchHandle& handle, std::uint32_t window_id,
                   std::uint32_t webview_id) {
  return on_ui_thread<bool>(
      handle, [&] { return read_webview_entry(handle.state, window_id, webview_id).has_value(); });
}

// Looks up the engine browser's identifier for the table entry, then finds that browser's zoom in
// the simulator's browser list.
std::optional<double> webview_zoom(const UiDispatchHandle& handle, std::uint32_t window_id,
                                   std::uint32_t webview_id) {
  return on_ui_thread<std::optional<double>>(handle, [&]() -> std::optional<double> {
    std::optional<WebviewEntry> entry = read_webview_entry(handle.state, window_id, webview_id);
    if (!entry) {
      return std::nullopt;
    }
    const int id = call_method(entry->browser().get(), &cef_browser_t::get_identifier);
    for (const cef_sim::BrowserInfo& info : cef_sim::browsers()) {
      if (info.id == id) {
        return info.zoom;
      }
    }
    return std::nullopt;
  });
}

// Polls every millisecond. false is returned only when done still fails once the deadline has
// passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Watchdog::Watchdog(std::string what, std::chrono::seconds bound) {
  thread_ = std::thread([this, what = std::move(what), bound] {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups. _Exit ends the process without running
    // destructors, so a hung thread cannot hold up the exit.
    if (!disarmed_.wait_for(lock, bound, [&] { return done_; })) {
      std::fprintf(stderr, "hung: %s\n", what.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    // done_ is set under the lock before the notify, so the waiting thread cannot miss it. The
    // join then waits for that thread to finish.
    done_ = true;
  }
  disarmed_.notify_all();
  thread_.join();
}

std::int32_t DispatchTest::run_on_worker(std::function<void(const UiDispatchHandle&)> work) {
  std::thread worker;
  const std::int32_t code = run_loop_script(
      init_cef_runtime(start_args()), LoopScript{[&](const UiDispatchHandle& handle) {
        // The handle is copied into the worker. The exit request is posted even when a failed
        // ASSERT returns early from work, so the loop still ends.
        worker = std::thread([&work, handle] {
          work(handle);
          (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
        });
      }},
      log);
  // The loop returns only after the exit request, which the worker posts last, so joining here
  // waits for at most the worker's final post.
  worker.join();
  return code;
}

} // namespace runtime::testing_support
