// Per-web-view bookkeeping of renderer crash recovery, made with the web view's browser client
// before its browser exists and shared by the client's request and life-span handlers, the
// crash observer and the recovery tasks. Recovery itself works on it elsewhere.
//
// Threads: both cells are made on the UI thread and locked there only; their shares may be
// released on any thread. A poisoned state makes recovery skip its work; a poisoned registration
// cell is fatal.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/mutex_cell.h"
#include "runtime/thread_safe_cell.h"

#include "cef_api/cef_api.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace runtime {

// The two reports the engine gives of a renderer's death, each at most once per death: the
// request handler's render-process-terminated callback and the DevTools event
// "Inspector.targetCrashed". They may come in either order.
enum class CrashReport : std::uint8_t { Terminated, CrashEvent };

// The report's name in the diagnostic lines' `source` field.
constexpr std::string_view crash_report_source(CrashReport report) {
  return report == CrashReport::Terminated ? "OnRenderProcessTerminated"
                                           : "Inspector.targetCrashed";
}

struct RecoveryState {
  // The admitted attempt that has not ended yet.
  std::optional<std::uint64_t> pending;
  // Of the pending attempt (set afresh when one is admitted, meaningless while none is): the
  // kinds of report its crash has had, by `CrashReport`, and whether its reload was issued.
  std::array<bool, 2> reported{};
  bool reload_issued = false;
  // Admission times of the recent attempts, oldest first.
  std::deque<std::chrono::steady_clock::time_point> attempts;
  // The browser the state is bound to, once its crash observer was registered.
  std::optional<std::int32_t> browser_id;
  // The last sequence number handed out.
  std::uint64_t next_seq = 0;
  // A browser of the web view closed: nothing is done any more.
  bool closed = false;
  // A crash-event subscription task was posted and has not run yet.
  bool subscription_scheduled = false;

  friend bool operator==(const RecoveryState&, const RecoveryState&) = default;
};

using SharedRecoveryState = MutexCell<RecoveryState>;

// While it holds a registration the engine keeps the crash observer registered; the cell's
// last share releases a registration still held.
using CrashRegistrationCell = ThreadSafeCell<std::optional<EngineRef<cef_registration_t>>>;

// A new, unbound state with the initial values above.
inline SharedRecoveryState make_recovery_state() {
  return SharedRecoveryState(RecoveryState{});
}

inline CrashRegistrationCell make_crash_registration_cell() {
  return CrashRegistrationCell(std::nullopt);
}

} // namespace runtime
