// A web view's link to its DevTools target lookup: the shared lookup state, the registration of
// the observer that receives the engine's answers, and the browser the link was made for. The
// `WebviewEntry` keeps at most one link in its `native_target_cell`; dropping the link (when it is
// replaced or the entry goes) releases the registration, which ends the observer's registration.
//
// Threads: the cell and the state are locked on the UI thread only; the state's mutex is never
// held across an engine call.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/mutex_cell.h"
#include "runtime/thread_safe_cell.h"

#include "cef_api/cef_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

struct NativeTargetState {
  // Answers that arrived while a request was being sent, in arrival order, by message id.
  std::vector<std::pair<std::int32_t, std::optional<std::string>>> responses;
  std::optional<std::string> target_id;
  // The message id of the sent request whose answer is awaited.
  std::optional<std::int32_t> pending_message_id;
  // From just before the DevTools call until its message id is recorded.
  bool in_flight = false;
  // An answer was taken, with or without an id; final for the link.
  bool resolved = false;

  friend bool operator==(const NativeTargetState&, const NativeTargetState&) = default;
};

using SharedNativeTargetState = MutexCell<NativeTargetState>;

struct NativeTargetLink {
  SharedNativeTargetState state;
  EngineRef<cef_registration_t> registration;
  std::int32_t browser_id = 0;
};

using NativeTargetCell = ThreadSafeCell<std::optional<NativeTargetLink>>;

} // namespace runtime
