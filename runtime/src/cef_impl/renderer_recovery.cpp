#include "runtime/cef_impl/renderer_recovery.h"

#include "runtime/cef_impl/crash_observer.h"
#include "runtime/cef_impl/diagnostic_line.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/recovery_admission.h"
#include "runtime/cef_impl/recovery_gate.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/thread_identity.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace runtime {
namespace {

std::int32_t identifier_of(cef_browser_t* browser) {
  return call_method(browser, &cef_browser_t::get_identifier);
}

// The URL the browser's main frame shows; none for an invalid browser or one without a main
// frame. A frame without a URL reads as empty text, which is no app page.
std::optional<std::string> main_frame_url(cef_browser_t* browser) {
  if (browser == nullptr || call_method(browser, &cef_browser_t::is_valid) == 0) {
    return std::nullopt;
  }
  auto frame = EngineRef<cef_frame_t>::adopt(call_method(browser, &cef_browser_t::get_main_frame));
  if (!frame) {
    return std::nullopt;
  }
  cef_string_userfree_t url = call_method(frame.get(), &cef_frame_t::get_url);
  return url == nullptr ? std::string() : take_userfree_string(url);
}

bool shows_app_page(cef_browser_t* browser, const sigmo::Url& app_url) {
  std::optional<std::string> url = main_frame_url(browser);
  return url.has_value() && is_app_page(app_url, *url);
}

std::string fields(std::int32_t browser_id, std::string_view source) {
  return "browser_id=" + std::to_string(browser_id) + " source=" + std::string(source);
}

// Ends the attempt `seq` when it is still the pending one.
void end_attempt(const SharedRecoveryState& state, std::uint64_t seq) {
  (void)state.with_lock_unless_poisoned([seq](RecoveryState& s) {
    if (s.pending == seq) {
      s.pending.reset();
    }
  });
}

// The body of a `RecoveryTask`: reloads the browser when its attempt is still the pending one and
// the page is still an app page. The attempt stays pending until the new render view is ready, or
// until a new death of the reloaded renderer ends it (recovery_admission.h).
void recover_renderer(const sigmo::Url& app_url, const SharedRecoveryState& state,
                      cef_browser_t* browser, std::uint64_t seq) {
  auto current = state.with_lock_unless_poisoned(
      [seq](RecoveryState& s) { return !s.closed && s.pending == seq; });
  if (!current.ok() || !current.value()) {
    return;
  }
  if (!shows_app_page(browser, app_url)) {
    end_attempt(state, seq);
    return;
  }
  auto issuing = state.with_lock_unless_poisoned(
      [seq](RecoveryState& s) { return note_reload_issued(s, seq); });
  if (!issuing.ok() || !issuing.value()) {
    return;
  }
  write_diagnostic_line("recovering internal renderer: browser_id=" +
                        std::to_string(identifier_of(browser)));
  call_method(browser, &cef_browser_t::reload);
}

// The posted recovery task: holds the attempt's app URL, state, sequence number and its own
// reference to the browser.
struct RecoveryTask {
  sigmo::Url app_url;
  SharedRecoveryState state;
  EngineRef<cef_browser_t> browser;
  std::uint64_t seq = 0;

  void operator()() const { recover_renderer(app_url, state, browser.get(), seq); }
};

void queue_recovery(cef_browser_t* browser, const sigmo::Url& app_url,
                    const SharedRecoveryState& state, std::string_view source, std::int32_t id,
                    const RecoveryAdmission::Queued& queued) {
  write_diagnostic_line("renderer recovery queued: browser_id=" + std::to_string(id) +
                        " attempt=" + std::to_string(queued.attempt) + "/" +
                        std::to_string(kRecoveryAttemptLimit) + " source=" + std::string(source));
  RecoveryTask task{app_url, state, EngineRef<cef_browser_t>::share(browser), queued.seq};
  if (!defer_on_ui_thread(UniqueTask(std::move(task)))) {
    end_attempt(state, queued.seq);
    write_diagnostic_line("renderer recovery task rejected: " + fields(id, source));
  }
}

} // namespace

void register_crash_observer(cef_browser_t* browser, const std::optional<sigmo::Url>& app_url,
                             const SharedRecoveryState& state,
                             const CrashRegistrationCell& registration) {
  assert_ui_thread();
  if (!renderer_recovery_switched_on() || !app_url.has_value() || browser == nullptr) {
    return;
  }
  auto host = EngineRef<cef_browser_host_t>::adopt(call_method(browser, &cef_browser_t::get_host));
  if (!host) {
    return;
  }
  if (registration.with_read([](const auto& held) { return held.has_value(); })) {
    return;
  }
  auto observer = EngineRef<cef_dev_tools_message_observer_t>::adopt(
      make_renderer_crash_observer(*app_url, state));
  auto made = EngineRef<cef_registration_t>::adopt(
      call_method(host.get(), &cef_browser_host_t::add_dev_tools_message_observer,
                  observer.reference_for_engine()));
  const std::int32_t id = identifier_of(browser);
  if (!made) {
    write_diagnostic_line("renderer crash observer registration rejected: browser_id=" +
                          std::to_string(id));
    return;
  }
  // The one replaced, if any, is released after the cell is given back.
  std::optional<EngineRef<cef_registration_t>> replaced =
      registration.with_write([&](std::optional<EngineRef<cef_registration_t>>& held) {
        return std::exchange(held, std::move(made));
      });
  (void)state.with_lock_unless_poisoned([id](RecoveryState& s) { s.browser_id = id; });
  schedule_inspector_subscription(browser, state);
}

void release_crash_observer(cef_browser_t* browser, const SharedRecoveryState& state,
                            const CrashRegistrationCell& registration) {
  assert_ui_thread();
  auto released = state.with_lock_unless_poisoned([browser](RecoveryState& s) {
    // A popup of the web view closing must not end recovery of the browser it is bound to.
    if (s.browser_id.has_value() &&
        (browser == nullptr || *s.browser_id != identifier_of(browser))) {
      return false;
    }
    s.closed = true;
    s.subscription_scheduled = false;
    s.pending.reset();
    s.browser_id.reset();
    return true;
  });
  if (released.ok() && !released.value()) {
    return;
  }
  release_crash_registration(registration);
}

void release_crash_registration(const CrashRegistrationCell& registration) {
  std::optional<EngineRef<cef_registration_t>> taken =
      registration.with_write([](std::optional<EngineRef<cef_registration_t>>& held) {
        return std::exchange(held, std::nullopt);
      });
  taken.reset();
}

void request_renderer_recovery(cef_browser_t* browser, const sigmo::Url& app_url,
                               const SharedRecoveryState& state, CrashReport report) {
  assert_ui_thread();
  if (!renderer_recovery_switched_on() || !shows_app_page(browser, app_url)) {
    return;
  }
  const std::string_view source = crash_report_source(report);
  const std::int32_t id = identifier_of(browser);
  const auto now = recovery_now();
  auto answer =
      state.with_lock_unless_poisoned([&](RecoveryState& s) -> std::optional<RecoveryAdmission> {
        if (s.browser_id.has_value() && *s.browser_id != id) {
          return std::nullopt; // another browser of the web view owns recovery
        }
        return admit_recovery_attempt(s, now, report);
      });
  if (!answer.ok()) {
    write_diagnostic_line("renderer recovery state unavailable: " + fields(id, source));
    return;
  }
  if (!answer.value().has_value()) {
    return;
  }
  const RecoveryAdmission& admission = *answer.value();
  if (const auto* queued = std::get_if<RecoveryAdmission::Queued>(&admission.kind)) {
    queue_recovery(browser, app_url, state, source, id, *queued);
  } else if (std::holds_alternative<RecoveryAdmission::AlreadyPending>(admission.kind)) {
    write_diagnostic_line("renderer recovery already pending: " + fields(id, source));
  } else if (std::holds_alternative<RecoveryAdmission::Suppressed>(admission.kind)) {
    write_diagnostic_line("renderer recovery suppressed: browser_id=" + std::to_string(id) +
                          " limit=" + std::to_string(kRecoveryAttemptLimit) +
                          "/60s source=" + std::string(source));
  }
}

} // namespace runtime
