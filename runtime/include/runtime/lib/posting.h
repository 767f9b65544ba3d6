// Posting work to the UI thread, and the blocking answer.
//
// `post_to_ui_thread` runs a message at once when called on the UI thread, else wraps it in a
// `PostedMessageTask` for the UI task runner. A post the engine refuses (after its shutdown, or
// refused by the engine) answers `FailedToSendMessage`; the message is then destroyed unrun. On
// the UI thread too: once the engine no longer runs, nothing is dispatched.
//
// `ask_ui_thread` is the blocking answer: the caller builds its message around the sending end
// of a fresh reply channel, posts it and waits without a time limit; a channel that closes
// without a value (the message was destroyed unrun, or the UI side dropped the sender) answers
// `FailedToReceiveMessage`. On the UI thread the request runs inline, so the wait returns at once.
#pragma once

#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/reply.h"
#include "runtime/lib/ui_message.h"
#include "runtime/lib/unique_task.h"

#include "lib/channel.h"
#include "lib/result.h"
#include "wendra/run_loop_event.h"
#include "wendra/runtime_error.h"
#include "wendra/window_notice.h"

#include <cstdint>
#include <utility>

namespace runtime {

using PostResult = sigmo::Result<void, wendra::RuntimeError>;

PostResult post_to_ui_thread(const UiDispatchHandle& handle, UiMessage message);
PostResult post_closure_to_ui_thread(const UiDispatchHandle& handle, UniqueTask callable);

// The waiting half of the blocking answer, for askers that must post under a lock of their own
// and wait after releasing it.
template <class T> Reply<T> wait_for_reply(sigmo::ReplyReceiver<Reply<T>>& receiver) {
  auto answer = receiver.recv();
  if (!answer.ok()) {
    return sigmo::Err{wendra::RuntimeError::failed_to_receive_message()};
  }
  return std::move(answer).value();
}

template <class T, class MakeMessage>
Reply<T> ask_ui_thread(const UiDispatchHandle& handle, MakeMessage make_message) {
  auto [sender, receiver] = sigmo::make_reply_channel<Reply<T>>();
  PostResult posted = post_to_ui_thread(handle, make_message(std::move(sender)));
  if (!posted.ok()) {
    return sigmo::Err{std::move(posted).error()};
  }
  return wait_for_reply<T>(receiver);
}

// Builds a `PostedNoticeTask` for one window notice whose delivery must wait, and posts it with
// cef_post_task for the UI thread. The task's `execute` calls `deliver` with the window id, the
// two shared parts and a fresh copy of the notice. UI thread; false when the engine refused it
// or no longer runs.
using NoticeDelivery = void (*)(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                                const ThreadSafeCell<AppEventCallback>& app_event_callback,
                                wendra::WindowNotice notice);
bool post_notice_task(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                      const ThreadSafeCell<AppEventCallback>& app_event_callback,
                      const wendra::WindowNotice& notice, NoticeDelivery deliver);

// Runs the task later on the UI thread, from the engine's task queue, for work that cannot be
// done now because this thread holds what it needs. UI thread; false, the task destroyed unrun,
// when the engine refused it or no longer runs.
bool defer_on_ui_thread(UniqueTask task);

} // namespace runtime
