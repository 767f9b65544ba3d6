// The engine's two work threads as the rest of the engine sees them: the UI queue (drained by
// cef_do_message_loop_work on the UI thread) and the I/O thread, their task runners, and
// posting to either.
#pragma once

#include "cef_api/cef_api.h"
#include "core/work_queue.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

namespace cef_engine {

enum class Target { Ui, Io };

WorkQueue& ui_queue();

// Posts the engine's own work; false (work dropped) when the thread accepts no more work.
// UI work schedules the message pump like any accepted UI post.
bool post_engine_work(Target target, std::function<void()> work);

// Runs `work` on the UI thread as posted engine work; false when the engine takes no work now.
bool post_ui(std::function<void()> work);

// Runs `work` on the I/O thread and waits for it (at once when already there); false (work
// dropped) when the I/O thread takes no work now.
bool run_on_io_and_wait(std::function<void()> work);

// Asks the runtime to schedule loop work (with an external message pump), on the calling
// thread: every accepted UI post does, and so does a message posted to a UI-thread window.
// Test control may ask with a delay, as a real engine's timers do.
void schedule_message_pump(std::int64_t delay_ms = 0);

// The pump slot is called only between these: cef_initialize opens, shutdown closes and waits
// for the calls in progress on other threads.
void open_pump_gate();
void close_pump_gate();

// Posts a runtime task whose reference the engine takes over: 1 accepted, 0 refused (the task
// is then released at once, unrun).
int post_runtime_task(Target target, cef_task_t* task, std::string_view function);

// A new task runner for one thread, owned by the engine.
cef_task_runner_t* new_task_runner(Target target);

// The I/O thread: runs its queue from cef_initialize to cef_shutdown.
class IoThread {
public:
  void start();
  // Stops taking work, releases what is still queued unrun, and joins the thread.
  void stop();
  WorkQueue& queue() { return queue_; }

private:
  WorkQueue queue_;
  std::thread thread_;
};

IoThread& io_thread();

} // namespace cef_engine
