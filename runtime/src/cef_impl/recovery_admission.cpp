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

RecoveryAdmission admit_recovery_attempt(RecoveryState& state, steady_clock::time_point now) {
  if (state.closed) {
    return {RecoveryAdmission::Closed{}};
  }
  if (state.pending.has_value()) {
    return {RecoveryAdmission::AlreadyPending{}};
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
  return {RecoveryAdmission::Queued{state.next_seq, state.attempts.size()}};
}

} // namespace runtime
