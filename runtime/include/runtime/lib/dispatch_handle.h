// UiDispatchHandle: what any thread needs to reach the UI thread: the shared state, the UI
// thread's identity and the UI thread's task runner. Cloneable; clones share everything.
//
// The task runner sits in one runtime-side slot that every clone shares, holding the runtime's
// one engine reference to it. The shutdown empties the slot before the engine shuts down, so no
// clone, however long the framework keeps it, touches the engine afterwards: a post then reports
// `FailedToSendMessage`.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/lib/shared_state.h"
#include "runtime/thread_safe_cell.h"

#include <cstdint>
#include <memory>

namespace runtime {

// Held for reading across each post (so the shutdown cannot release the runner under a poster's
// feet) and for writing by the shutdown alone.
using UiTaskRunnerSlot = ThreadSafeCell<EngineRef<cef_task_runner_t>>;

struct UiDispatchHandle {
  SharedRuntimeState state;
  std::uint64_t ui_thread_id = 0;
  UiTaskRunnerSlot ui_task_runner{EngineRef<cef_task_runner_t>{}};
};

// An independent handle to the same shared state, thread identity and task runner. A copy is the
// clone: it shares every shared part of the state and the one task-runner slot. Any thread.
inline UiDispatchHandle clone_ui_dispatch_handle(const UiDispatchHandle& handle) {
  return handle;
}

// Whether the engine runs: set on the UI thread after the engine's start, cleared before its
// shutdown; read by code that posts to the UI thread from the UI thread itself.
bool engine_running();
void set_engine_running(bool running);

// Whether windows and web views may still be made: from the engine's start until the run loop
// takes its `Exit`. The application has then agreed to end, and the shutdown closes every window
// before the engine's; one made later would reach the engine's shutdown open. Any thread.
bool windows_may_open();
// Called by the shutdown, on the UI thread, before it closes the windows.
void refuse_new_windows();

} // namespace runtime
