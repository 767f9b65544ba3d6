// The limiter of renderer recovery: at most 3 attempts per web view within 60 seconds, one at a
// time, none once the web view closed; and the monotonic clock it reads.
//
// One attempt at a time: while an attempt is pending, a further report is the same crash's and
// counts once, until the attempt's reload has been issued. From then on, a second report of a
// kind the attempt has already had can only come from a new death (the engine gives each kind
// once per death): the reloaded renderer died before its view was ready, the attempt can no
// longer succeed, and the report is admitted as a new attempt under the same limit.
//
// Threads: `admit_recovery_attempt` runs under the recovery state's lock, on the UI thread. The
// clock may be read and replaced on any thread; tests replace it so that a minute passes at once.
#pragma once

#include "runtime/cef_impl/recovery_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

namespace runtime {

using RecoveryClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::size_t kRecoveryAttemptLimit = 3;
inline constexpr std::chrono::seconds kRecoveryWindow{60};

// The monotonic time recovery counts its window in: the steady clock, unless a test set another.
std::chrono::steady_clock::time_point recovery_now();
// Replaces the clock; an empty function brings the steady clock back.
void set_recovery_clock(RecoveryClock clock);

struct RecoveryAdmission {
  // Admitted: the attempt's sequence number and how many attempts the window now holds, this
  // one included (1 to the limit).
  struct Queued {
    std::uint64_t seq = 0;
    std::size_t attempt = 0;
    friend bool operator==(const Queued&, const Queued&) = default;
  };
  struct AlreadyPending {
    friend bool operator==(const AlreadyPending&, const AlreadyPending&) = default;
  };
  struct Suppressed {
    friend bool operator==(const Suppressed&, const Suppressed&) = default;
  };
  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };

  std::variant<Queued, AlreadyPending, Suppressed, Closed> kind;

  friend bool operator==(const RecoveryAdmission&, const RecoveryAdmission&) = default;
};

// Decides on one crash report at `now` and records an admitted attempt in `state`: a closed state
// refuses, the pending attempt's crash is not counted again (a new death after its reload ends
// it), attempts 60 or more whole seconds old leave the window, and a full window suppresses
// without recording.
RecoveryAdmission admit_recovery_attempt(RecoveryState& state,
                                         std::chrono::steady_clock::time_point now,
                                         CrashReport report);

// The attempt `seq` is about to issue its reload: records that, and answers true, when it is
// still the pending attempt of an open state; false (nothing recorded) otherwise.
bool note_reload_issued(RecoveryState& state, std::uint64_t seq);

} // namespace runtime
