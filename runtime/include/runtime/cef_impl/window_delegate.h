// The engine's delegate of a Views window (`WindowDelegate`, a `cef_window_delegate_t`): it applies
// the window's creation-time attributes when the engine reports the window created, answers the
// size limits and capabilities from the current attributes, keeps auto-resizing native child web
// views sized to the window, turns bounds and activation changes into window notices, decides close
// attempts and reports the window gone.
//
// Threads: every slot runs on the engine's UI thread. The payload holds shares of the window's
// attribute cell and closing flag (the same ones as the window's table entry), of the window
// table and of the callback cell; the delegate only reads the attributes. `last_position` and
// `last_size` are guarded by their own cells. No delegate lock is held while a notice is emitted
// or the engine is asked to close a browser.
#pragma once

#include "runtime/lib/shared_state.h"

#include "cef_api/cef_api.h"
#include "wendra/window_attributes.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace runtime {

// A new delegate with its one reference for the caller.
cef_window_delegate_t* make_window_delegate(const SharedRuntimeState& state,
                                            std::uint32_t window_id,
                                            ThreadSafeCell<wendra::WindowAttributes> attributes,
                                            std::shared_ptr<std::atomic<bool>> closing_flag);

// Asks every browser of the window to close; true when each agreed (also when the window is
// gone or has no browser). The browsers are gathered under the table's read lock and asked after
// it is released, since a close may come back into the runtime and write the table.
bool try_close_window_browsers(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows);

} // namespace runtime
