// Window notices, closing and the end of a window.
//
// A notice goes first to the window's listeners, then with the window's label to the
// application. Notices are raised from engine callbacks that may run while the UI thread itself
// holds the window table for writing, or inside a listener of the same window; the delivery
// never waits for either. A notice raised while the table is written is put off to a posted task
// (delivered later, in posting order). One raised, a listener added or the window's end reported
// while the window's listeners are being told waits for that delivery, in order, and runs when
// the listeners are free: nothing is re-posted while a listener runs, even a loop of its own.
// A notice raised outside the listeners while such work still waits (the application, told of
// a notice, asking to close the window) runs that work first and is then told itself, so a
// close question reaches every listener and the application before its decision is read.
//
// A close is never decided behind a listener's back. While a close of a window waits for its
// answer, a further close of it (the user's, a worker's, the application's) joins that decision
// and does nothing itself. A close that reaches the window through the engine while one of its
// listeners runs a loop of its own (a dialog, answering later) waits: its question is told once
// the listener is free, and the close follows that answer. Only a close the listener asks for in
// its own call goes ahead unasked, its question told after.
//
// Once a window's end is reported, nothing but its `Destroyed` is told of it.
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

// Who asked for a close, and so how it goes ahead once answered later: the user's close is made
// again as the user made it (the window's browsers may still keep it); the application's and a
// worker's close as `close_window_by_id`.
enum class CloseAskedBy { User, Application };

// Raises `CloseRequested` and reads the first answer once, right after the listeners were told.
// Answers true when the window must not close now: a listener asked to keep it open, the close
// joined a decision under way, or it waits for a listener in a loop of its own (it then goes
// ahead by itself if the answer lets it).
bool close_prevented(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                     const ThreadSafeCell<AppEventCallback>& app_event_callback,
                     CloseAskedBy asked_by);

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
// window the exit handshake runs without a code. Only the first report of a window's end does
// this; later ones find it claimed. Reported from inside a delivery to the window's own
// listeners, the entry leaves the table at once (a listener may be waiting for that), and
// `Destroyed` and the exit follow that delivery. The caller must not hold the table.
void on_window_gone(std::uint32_t window_id, const SharedRuntimeState& state);

// No window in the table, and none that left it with its `Destroyed` still to be told (one ended
// inside a delivery to its own listeners): the exit handshake of the last window may run. The
// handshake therefore runs once, after the last `Destroyed`.
bool no_window_left(const SharedRuntimeState& state);

} // namespace runtime
