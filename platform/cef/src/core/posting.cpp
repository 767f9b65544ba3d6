/*
 * Routes work to the UI queue and the I/O thread. Runtime tasks arrive through cef_post_task or a
 * task runner's post_task. post_runtime_task wraps each in a Work item that owns its reference,
 * and push accepts work only while the phase is Running. Accepted UI work also calls
 * schedule_message_pump, which calls the runtime's pump slot outside every engine lock and only
 * while PumpGate is open. cef_do_message_loop_work drains the UI queue on the UI thread, and the
 * thread started by IoThread::start drains the I/O queue.
 */
#include "core/posting.h"

#include "core/barrier.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_object.h"
#include "core/mutex.h"

#include <condition_variable>
#include <cstring>
#include <future>
#include <set>
#include <string>

namespace cef_engine {
namespace {

// The payload of every task runner object: the thread its posts go to.
struct RunnerData : Payload {
  Target target;
  explicit RunnerData(Target t) : target(t) {}
};

const char* target_name(Target target) {
  return target == Target::Ui ? "UI" : "I/O";
}

} // namespace

namespace {

// The calls of on_schedule_message_pump_work in progress. Shutdown closes the gate and waits
// for the calls on other threads, so none runs once cef_shutdown has returned. Any thread;
// `mutex` guards the rest and is never held across the slot.
struct PumpGate {
  Mutex mutex;
  std::condition_variable idle;
  bool open GUARDED_BY(mutex) = false;
  // A multiset, so a thread that enters the slot again from inside it is counted twice and removed
  // once per call.
  std::multiset<pid_t> callers GUARDED_BY(mutex); // threads inside the slot now
};

PumpGate& pump_gate() {
  static auto* instance = new PumpGate;
  return *instance;
}

} // namespace

void open_pump_gate() {
  MutexLock lock(pump_gate().mutex);
  pump_gate().open = true;
}

// Closing first stops new callers. Example: callers {A, self} gives size 2 and count(self) 1, so
// it waits; once A leaves, size 1 equals count 1 and it returns.
void close_pump_gate() {
  PumpGate& gate = pump_gate();
  pid_t self = current_tid();
  MutexLock lock(gate.mutex);
  gate.open = false;
  // A call on this thread (shutdown from inside the slot) cannot be waited for.
  while (gate.callers.size() != gate.callers.count(self)) {
    gate.mutex.wait(gate.idle);
  }
}

// With an external message pump, each accepted UI post asks the runtime to schedule loop
// work, on the posting thread and outside every lock of the engine.
void schedule_message_pump(std::int64_t delay_ms) {
  if (!engine().external_message_pump.load()) {
    return;
  }
  BrowserHandler handler = browser_handler();
  // Both an empty share and a share holding a null handler mean there is no slot to call.
  if (!handler || !*handler) {
    return;
  }
  PumpGate& gate = pump_gate();
  pid_t self = current_tid();
  {
    MutexLock lock(gate.mutex);
    if (!gate.open) {
      return;
    }
    gate.callers.insert(self);
  }
  // Called with no engine lock held, so the slot may post again and re-enter here.
  call_slot(handler->get(), &cef_browser_process_handler_t::on_schedule_message_pump_work,
            "on_schedule_message_pump_work", std::to_string(delay_ms), delay_ms);
  handler.reset(); // before leaving the gate: shutdown then holds the last share
  {
    MutexLock lock(gate.mutex);
    // erase(find(self)) removes exactly one entry, leaving this thread's outer calls counted.
    gate.callers.erase(gate.callers.find(self));
  }
  // Notified after the lock is let go, so the thread in close_pump_gate wakes to a free mutex and
  // rechecks.
  gate.idle.notify_all();
}

namespace {

// The phase check comes first, so nothing is queued once shutdown has begun. The pump is scheduled
// only for UI work that the queue accepted.
bool push(Target target, Work& work) {
  if (engine_phase() != Phase::Running) {
    return false;
  }
  if (target == Target::Io) {
    return io_thread().queue().push(work);
  }
  if (!ui_queue().push(work)) {
    return false;
  }
  schedule_message_pump();
  return true;
}

// When enter refuses the call, the task's reference is still taken over and dropped at once, so it
// is released unrun.
int runner_post_task(cef_task_runner_t* self, cef_task_t* task) {
  auto* data = enter<RunnerData>(self, "post_task", ThreadRule::Any, "", AfterShutdown::Allow);
  if (data == nullptr) {
    Held<cef_task_t>::take_over(task, "cef_task_runner_t::post_task"); // released unrun
    return 0;
  }
  ObjectHeader* header = header_of(self);
  // shut_down_engine bumps the generation, so a runner from an earlier initialisation refuses its
  // posts even after the engine is initialised again.
  if (header->generation != current_generation()) {
    Held<cef_task_t> refused = Held<cef_task_t>::take_over(task, "cef_task_runner_t::post_task");
    record(Note::PostRefused, "cef_task_runner_t::post_task", "cef_task_runner_t",
           "the runner's engine has shut down");
    return 0;
  }
  return post_runtime_task(data->target, task, "cef_task_runner_t::post_task");
}

constexpr cef_task_runner_t kRunnerTable = {{}, &runner_post_task};

} // namespace

WorkQueue& ui_queue() {
  static WorkQueue* instance = new WorkQueue;
  return *instance;
}

IoThread& io_thread() {
  static IoThread* instance = new IoThread;
  return *instance;
}

// The Work item carries only the function, with no runtime task.
bool post_engine_work(Target target, std::function<void()> work) {
  Work item{{}, std::move(work)};
  return push(target, item);
}

int post_runtime_task(Target target, cef_task_t* task, std::string_view function) {
  if (task == nullptr) {
    record(Finding::BadArgument, function, "cef_task_t", "null task");
    return 0;
  }
  // The reference is taken over before the injection check, so an injected refusal still releases
  // the task when item goes out of scope.
  Work item{Held<cef_task_t>::take_over(task, function), {}};
  if (consume(Injection::Posts)) {
    return 0;
  }
  if (!push(target, item)) {
    record(Note::PostRefused, function, "cef_task_t",
           std::string("the ") + target_name(target) + " thread takes no work now");
    return 0;
  }
  return 1;
}

cef_task_runner_t* new_task_runner(Target target) {
  return make_object("cef_task_runner_t", kRunnerTable, RunnerData(target), Owner::Engine);
}

// For its whole life the thread publishes its id in engine().io_thread. It runs items until
// wait_pop yields none after close, then clears the id.
void IoThread::start() {
  queue_.open();
  thread_ = std::thread([this] {
    engine().io_thread.store(current_tid());
    while (auto work = queue_.wait_pop()) {
      run_work(*work);
    }
    engine().io_thread.store(0);
  });
}

// close hands back the items never run; clearing them releases their tasks before the join.
void IoThread::stop() {
  std::deque<Work> unrun = queue_.close();
  unrun.clear();
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool post_ui(std::function<void()> work) {
  return post_engine_work(Target::Ui, std::move(work));
}

// On the I/O thread the work runs directly, because waiting on its own queue would never finish.
// The promise is shared so the copied lambda and this caller use the same one.
bool run_on_io_and_wait(std::function<void()> work) {
  if (current_thread_role() == ThreadRole::Io) {
    work();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  bool posted = post_engine_work(Target::Io, [work = std::move(work), done] {
    work();
    done->set_value();
  });
  if (!posted) {
    return false;
  }
  finished.wait();
  return true;
}

} // namespace cef_engine

using namespace cef_engine;

extern "C" {

int cef_post_task(cef_thread_id_t thread_id, cef_task_t* task) {
  return exported<int>("cef_post_task", 0, [&]() -> int {
    // A C caller may pass any int; read the bits, since a C++ load of a value outside the
    // enumeration's range is undefined.
    int raw_id = 0;
    static_assert(sizeof raw_id == sizeof thread_id);
    std::memcpy(&raw_id, &thread_id, sizeof raw_id);
    log_call("cef_post_task", std::to_string(raw_id));
    // Any id other than TID_UI, with a non-null task, is refused here. A null task with any id
    // reaches post_runtime_task, which records it as a null task.
    if (task != nullptr && raw_id != TID_UI) {
      Held<cef_task_t> refused = Held<cef_task_t>::take_over(task, "cef_post_task");
      record(Finding::BadArgument, "cef_post_task", "cef_task_t",
             "unknown thread id " + std::to_string(raw_id));
      return 0;
    }
    return post_runtime_task(Target::Ui, task, "cef_post_task");
  });
}

cef_task_runner_t* cef_task_runner_get_for_current_thread(void) {
  return exported<cef_task_runner_t*>(
      "cef_task_runner_get_for_current_thread", nullptr, [&]() -> cef_task_runner_t* {
        log_call("cef_task_runner_get_for_current_thread");
        if (consume(Injection::TaskRunner) || engine_phase() != Phase::Running) {
          return nullptr;
        }
        ThreadRole role = current_thread_role();
        cef_task_runner_t* runner = nullptr;
        {
          // The runner is read and its reference added under the engine mutex. shut_down_engine
          // exchanges the runners out under the same mutex, so a runner cannot be dropped between
          // the read and the add. Threads other than UI and I/O get null.
          MutexLock lock(engine().mutex);
          runner = role == ThreadRole::Ui   ? engine().ui_runner
                   : role == ThreadRole::Io ? engine().io_runner
                                            : nullptr;
          if (runner != nullptr) {
            add_external(runner);
          }
        }
        return runner;
      });
}

// The checks run in order: not initialised, shut down, wrong thread, nested. The first that fails
// is the only one recorded.
void cef_do_message_loop_work(void) {
  exported("cef_do_message_loop_work", [&] {
    log_call("cef_do_message_loop_work");
    Engine& e = engine();
    Phase phase = engine_phase();
    if (phase == Phase::NotInitialized) {
      record(Finding::Misuse, "cef_do_message_loop_work", "", "called before cef_initialize");
      return;
    }
    if (phase == Phase::ShutDown) {
      record(Finding::UseAfterShutdown, "cef_do_message_loop_work", "",
             "called after cef_shutdown");
      return;
    }
    if (!on_ui_thread()) {
      record(Finding::WrongThread, "cef_do_message_loop_work", "", "called off the UI thread");
      return;
    }
    if (e.in_loop_work) {
      record(Finding::NestedLoopWork, "cef_do_message_loop_work", "", "called inside a task");
      return;
    }
    e.loop_work_calls.fetch_add(1);
    e.in_loop_work = true;
    // Only the work queued at the start runs: a task that posts again runs once per call.
    for (std::size_t n = ui_queue().size(); n > 0; --n) {
      std::optional<Work> work = ui_queue().pop();
      if (!work) {
        break;
      }
      run_work(*work);
    }
    e.in_loop_work = false;
    // Window messages are dispatched after the queue, with in_loop_work already cleared.
    dispatch_window_messages();
  });
}

} // extern "C"
