#include "runtime/cef_impl/recovery_admission.h"

#include <mutex>
#include <utility>

namespace runtime {
namespace {

using std::chrono::steady_clock;

struct ClockSlot {
  std::mutex mutex;
  RecoveryClock clock; // guarded by mutex; empty: the steady clock
};

ClockSlot& clock_slot() {
  static ClockSlot slot;
  return slot;
}

// Whole seconds from `then` to `now`, the fraction dropped; 0 for a time in the future.
std::chrono::seconds whole_seconds_since(steady_clock::time_point then,
                                         steady_clock::time_point now) {
  if (now <= then) {
    return std::chrono::seconds(0);
  }
  return std::chrono::duration_cast<std::chrono::seconds>(now - then);
}

std::size_t index_of(CrashReport report) {
  return static_cast<std::size_t>(report);
}

// After its reload, a second report of one kind is a new death: the engine gives each kind once
// per death.
bool ends_pending_attempt(const RecoveryState& state, CrashReport report) {
  return state.reload_issued && state.reported[index_of(report)];
}

} // namespace

steady_clock::time_point recovery_now() {
  RecoveryClock clock;
  {
    std::lock_guard lock(clock_slot().mutex);
    clock = clock_slot().clock;
  }
  return clock ? clock() : steady_clock::now();
}

void set_recovery_clock(RecoveryClock clock) {
  std::lock_guard lock(clock_slot().mutex);
  clock_slot().clock = std::move(clock);
}

RecoveryAdmission admit_recovery_attempt(RecoveryState& state, steady_clock::time_point now,
                                         CrashReport report) {
  if (state.closed) {
    return {RecoveryAdmission::Closed{}};
  }
  if (state.pending.has_value()) {
    if (!ends_pending_attempt(state, report)) {
      state.reported[index_of(report)] = true;
      return {RecoveryAdmission::AlreadyPending{}};
    }
    state.pending.reset(); // the reloaded renderer died before its view was ready
  }
  while (!state.attempts.empty() &&
         whole_seconds_since(state.attempts.front(), now) >= kRecoveryWindow) {
    state.attempts.pop_front();
  }
  if (state.attempts.size() >= kRecoveryAttemptLimit) {
    return {RecoveryAdmission::Suppressed{}};
  }
  state.attempts.push_back(now);
  state.next_seq += 1;
  state.pending = state.next_seq;
  state.reported = {};
  state.reported[index_of(report)] = true;
  state.reload_issued = false;
  return {RecoveryAdmission::Queued{state.next_seq, state.attempts.size()}};
}

bool note_reload_issued(RecoveryState& state, std::uint64_t seq) {
  if (state.closed || state.pending != seq) {
    return false;
  }
  state.reload_issued = true;
  return true;
}

} // namespace runtime
