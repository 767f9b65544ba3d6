// Window notices, closing and the end of a window.
//
// A notice goes first to the window's listeners, then with the window's label to the
// application. Notices are raised from engine callbacks that may run while the UI thread itself
// holds the window table for writing, or inside a listener of the same window; the delivery
// therefore never waits for the table or the listener map and puts the notice off to a posted
// task instead (delivered later, in posting order).
//
// Nothing here holds the table while it calls the engine or the framework: a close may come back
// at once (the engine destroying the window inside `close`) and write the table.
//
// UI thread only.
#pragma once

#include "runtime/lib/shared_state.h"

#include "wendra/window_notice.h"

#include <cstdint>

namespace runtime {

void emit_window_notice(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                        const ThreadSafeCell<AppEventCallback>& app_event_callback,
                        wendra::WindowNotice notice);

// Raises `CloseRequested` and reads the first answer once, right after the listeners were told.
// Answers true when a listener asked to keep the window open.
bool close_prevented(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                     const ThreadSafeCell<AppEventCallback>& app_event_callback);

// The window operation `Close`: closes the window unless a listener prevents it.
void request_window_close(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                          const ThreadSafeCell<AppEventCallback>& app_event_callback);

// The window operation `Destroy`: marks the window closing and closes a Views window without
// asking. A browser window is only marked.
void close_window_by_id(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows);

// Adds (or replaces) a listener of the window; for a missing window it is dropped uncalled.
void add_window_notice_listener(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                                std::uint32_t listener_id, wendra::WindowNoticeListener listener);

// The engine reported the window gone: `Destroyed` to its listeners and the application while
// it is still in the table, then its entry is removed and released, and when it was the last
// window the exit handshake runs without a code. The caller must not hold the table.
void on_window_gone(std::uint32_t window_id, const SharedRuntimeState& state);

} // namespace runtime
