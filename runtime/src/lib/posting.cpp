#include "runtime/lib/posting.h"

#include "runtime/cef_impl/dispatcher.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/lib/thread_identity.h"

#include <atomic>
#include <utility>

namespace runtime {
namespace {

using wendra::RuntimeError;

// Where the engine is in its life, as posting and creation see it.
enum class EnginePhase {
  Stopped, // before its start, and from just before its shutdown
  Running,
  ClosingForExit, // the loop took its `Exit`: work still runs, but no window is made
};

std::atomic<EnginePhase> engine_phase{EnginePhase::Stopped};

// One message on its way to the UI thread: built on the posting thread, run on the UI thread,
// released on whichever thread drops the last reference. The cell is taken only by `execute`,
// which holds it for writing through the dispatch; a message never run is destroyed with the
// task.
struct PostedMessage {
  SharedRuntimeState state;
  ThreadSafeCell<UiMessage> message;
};

using MessageBlock = HandlerBlock<cef_task_t, PostedMessage>;

void execute_message(cef_task_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  PostedMessage& posted = payload_of<PostedMessage>(self);
  posted.message.with_write([&](UiMessage& message) {
    UiMessage taken = std::exchange(message, UiMessage{UiMessage::Taken{}});
    dispatch_ui_message(posted.state, std::move(taken));
  });
}

// One window notice whose delivery was put off: built and run on the UI thread, released where
// the engine drops it. The payload is only read; the task's own notice stays with it until its
// release, and each run delivers a copy.
// Members go in reverse order: the table share first, then the callback share, the notice last.
struct PostedNotice {
  wendra::WindowNotice notice;
  ThreadSafeCell<AppEventCallback> app_event_callback;
  ThreadSafeCell<WindowTable> windows;
  std::uint32_t window_id = 0;
  NoticeDelivery deliver = nullptr;
};

void execute_notice(cef_task_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  assert_ui_thread();
  const PostedNotice& posted = payload_of<PostedNotice>(self);
  posted.deliver(posted.window_id, posted.windows, posted.app_event_callback, posted.notice);
}

// Work put off on the UI thread: built and run there, released where the engine drops it.
struct DeferredTask {
  ThreadSafeCell<UniqueTask> task;
};

void execute_deferred(cef_task_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  assert_ui_thread();
  UniqueTask task = payload_of<DeferredTask>(self).task.with_write(
      [](UniqueTask& held) { return std::exchange(held, UniqueTask{}); });
  task.run();
}

RuntimeError refused() {
  return RuntimeError::failed_to_send_message();
}

} // namespace

bool engine_running() {
  return engine_phase.load() != EnginePhase::Stopped;
}

void set_engine_running(bool running) {
  engine_phase.store(running ? EnginePhase::Running : EnginePhase::Stopped);
}

bool windows_may_open() {
  return engine_phase.load() == EnginePhase::Running;
}

void refuse_new_windows() {
  assert_ui_thread();
  EnginePhase running = EnginePhase::Running;
  engine_phase.compare_exchange_strong(running, EnginePhase::ClosingForExit);
}

PostResult post_to_ui_thread(const UiDispatchHandle& handle, UiMessage message) {
  if (current_thread_identity() == handle.ui_thread_id) {
    if (!engine_running()) {
      return sigmo::Err{refused()}; // after the shutdown: nothing may reach the engine
    }
    dispatch_ui_message(handle.state, std::move(message));
    return {};
  }
  cef_task_t* task = make_handler(cef_task_t{{}, &execute_message},
                                  PostedMessage{handle.state, ThreadSafeCell(std::move(message))});
  EngineRef<cef_task_t> own = EngineRef<cef_task_t>::adopt(task);
  // Held for reading across the post, so the shutdown cannot release the runner meanwhile. A
  // refused task comes back through its release and its message is destroyed unrun.
  int accepted = handle.ui_task_runner.with_read([&](const EngineRef<cef_task_runner_t>& runner) {
    if (!runner || runner.get()->post_task == nullptr) {
      return 0;
    }
    return call_method(runner.get(), &cef_task_runner_t::post_task, own.reference_for_engine());
  });
  if (accepted != 1) {
    return sigmo::Err{refused()};
  }
  return {};
}

PostResult post_closure_to_ui_thread(const UiDispatchHandle& handle, UniqueTask callable) {
  return post_to_ui_thread(handle, UiMessage{UiMessage::RunClosure{std::move(callable)}});
}

bool post_notice_task(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                      const ThreadSafeCell<AppEventCallback>& app_event_callback,
                      const wendra::WindowNotice& notice, NoticeDelivery deliver) {
  assert_ui_thread();
  if (!engine_running()) {
    return false;
  }
  cef_task_t* task =
      make_handler(cef_task_t{{}, &execute_notice},
                   PostedNotice{notice, app_event_callback, windows, window_id, deliver});
  EngineRef<cef_task_t> own = EngineRef<cef_task_t>::adopt(task);
  return cef_post_task(TID_UI, own.reference_for_engine()) == 1;
}

bool defer_on_ui_thread(UniqueTask task) {
  assert_ui_thread();
  if (!engine_running()) {
    return false;
  }
  cef_task_t* posted = make_handler(cef_task_t{{}, &execute_deferred},
                                    DeferredTask{ThreadSafeCell<UniqueTask>(std::move(task))});
  EngineRef<cef_task_t> own = EngineRef<cef_task_t>::adopt(posted);
  return cef_post_task(TID_UI, own.reference_for_engine()) == 1;
}

} // namespace runtime
