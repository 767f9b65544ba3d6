/*
 * Watches a browser's DevTools event stream for renderer crashes and keeps the Inspector domain
 * subscribed so those events keep arriving. On the crash event it logs and calls
 * request_renderer_recovery; when the agent detaches it calls schedule_inspector_subscription.
 * Scheduling and the posted task share RecoveryState under its lock. subscription_scheduled is set
 * before posting and cleared when the task runs or posting fails, so at most one task is pending
 * per state. Both sides skip work once the state is closed or tracks another browser id.
 */
#include "runtime/cef_impl/crash_observer.h"

#include "runtime/cef_impl/dev_tools_observer.h"
#include "runtime/cef_impl/diagnostic_line.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/renderer_recovery.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/thread_identity.h"

#include <cstdint>
#include <string>
#include <utility>

namespace runtime {
namespace {

// The only DevTools method name this observer acts on.
constexpr std::string_view kCrashEvent = crash_report_source(CrashReport::CrashEvent);

std::int32_t identifier_of(cef_browser_t* browser) {
  return call_method(browser, &cef_browser_t::get_identifier);
}

// The body of an `InspectorSubscriptionTask`: the "Inspector" domain is enabled when the state
// still wants it.
void subscribe_inspector_events(cef_browser_t* browser, const SharedRecoveryState& state) {
  const std::int32_t id = identifier_of(browser);
  // The flag is cleared first, before the checks, so a later detach can schedule again even when
  // this run stops early.
  auto wanted = state.with_lock_unless_poisoned([&](RecoveryState& s) {
    s.subscription_scheduled = false;
    return !s.closed && s.browser_id == id;
  });
  // A poisoned lock, a closed state or a different browser id all end here without a message.
  if (!wanted.ok() || !wanted.value()) {
    return;
  }
  // The browser may have closed between posting and running.
  if (call_method(browser, &cef_browser_t::is_valid) == 0) {
    return;
  }
  auto host = EngineRef<cef_browser_host_t>::adopt(call_method(browser, &cef_browser_t::get_host));
  if (!host) {
    return;
  }
  const EngineString method("Inspector.enable");
  // The engine picks the message id; the answer reaches the observer, which ignores it.
  if (call_method(host.get(), &cef_browser_host_t::execute_dev_tools_method, 0, method.get(),
                  nullptr) == 0) {
    write_diagnostic_line("renderer crash observer subscription rejected: browser_id=" +
                          std::to_string(id));
  }
}

// The posted subscription task: holds the state and its own reference to the browser.
struct InspectorSubscriptionTask {
  // Holds its own browser reference, so the browser stays alive until the task runs.
  SharedRecoveryState state;
  EngineRef<cef_browser_t> browser;

  void operator()() const { subscribe_inspector_events(browser.get(), state); }
};

struct RendererCrashObserverData {
  sigmo::Url app_url;
  SharedRecoveryState state;
};

// A crash event of the observed browser asks for its recovery; every other event is ignored.
void handle_devtools_event(const RendererCrashObserverData& data, cef_browser_t* browser,
                           const cef_string_t* method) {
  // Null arguments and every other event name are ignored.
  if (browser == nullptr || method == nullptr || read_engine_string(method) != kCrashEvent) {
    return;
  }
  write_diagnostic_line(
      "renderer crash observed: browser_id=" + std::to_string(identifier_of(browser)) +
      " source=" + std::string(kCrashEvent));
  request_renderer_recovery(browser, data.app_url, data.state, CrashReport::CrashEvent);
}

// The DevTools observer kind (dev_tools_observer.h) of the renderer-crash observer.
struct RendererCrashObserver {
  using Payload = RendererCrashObserverData;

  // Method results are ignored, including the answer to Inspector.enable.
  static void on_method_result(const Payload&, cef_browser_t*, int, int, const void*, std::size_t) {
  }

  static void on_event(const Payload& data, cef_browser_t* browser, const cef_string_t* method) {
    handle_devtools_event(data, browser, method);
  }

  static void on_agent_detached(const Payload& data, cef_browser_t* browser) {
    // After a detach, the subscription has to be re-established.
    schedule_inspector_subscription(browser, data.state);
  }
};

} // namespace

cef_dev_tools_message_observer_t* make_renderer_crash_observer(sigmo::Url app_url,
                                                               SharedRecoveryState state) {
  return make_dev_tools_observer<RendererCrashObserver>(
      RendererCrashObserverData{std::move(app_url), std::move(state)});
}

void schedule_inspector_subscription(cef_browser_t* browser, const SharedRecoveryState& state) {
  assert_ui_thread();
  if (browser == nullptr) {
    return;
  }
  const std::int32_t id = identifier_of(browser);
  // Example: id 7 while the state tracks 7, is open and nothing is scheduled, so the flag is set
  // and a task is posted. A second detach before that task runs finds the flag set and posts
  // nothing.
  auto post = state.with_lock_unless_poisoned([&](RecoveryState& s) {
    if (s.closed || s.browser_id != id || s.subscription_scheduled) {
      return false;
    }
    s.subscription_scheduled = true;
    return true;
  });
  // A poisoned lock posts nothing, the same as a refusal.
  if (!post.ok() || !post.value()) {
    return;
  }
  // If posting fails, the flag is reset so a later detach can try again.
  if (!defer_on_ui_thread(
          UniqueTask(InspectorSubscriptionTask{state, EngineRef<cef_browser_t>::share(browser)}))) {
    (void)state.with_lock_unless_poisoned(
        [](RecoveryState& s) { s.subscription_scheduled = false; });
  }
}

} // namespace runtime
