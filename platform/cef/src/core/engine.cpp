#include "core/engine.h"

#include "core/ledger.h"
#include "core/mutex.h"
#include "core/relaunch.h"

#include <win32_sim/control.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace cef_engine {

// The log file cef_initialize was given: one line per major event. Shared by the threads that
// report events; its mutex guards the file.
class EngineLog {
public:
  explicit EngineLog(std::FILE* file) : file_(file) {}
  ~EngineLog() { std::fclose(file_); }
  EngineLog(const EngineLog&) = delete;
  EngineLog& operator=(const EngineLog&) = delete;

  void write(const std::string& line) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
    MutexLock lock(mutex_);
    std::fprintf(file_, "%s [cef_sim] %s\n", stamp, line.c_str());
    std::fflush(file_);
  }

private:
  Mutex mutex_; // serialises the writes
  std::FILE* const file_;
};

Engine& engine() {
  static Engine* instance = new Engine; // threads may still look at it while the process exits
  return *instance;
}

Phase engine_phase() {
  return engine().phase.load();
}

std::uint64_t current_generation() {
  return engine().generation.load();
}

namespace {

// The calling thread's id, asked of the kernel once: the bookkeeping of every engine call asks,
// and a system call costs about a microsecond. 0 until asked.
thread_local pid_t kept_tid = 0;

// A forked child's one thread is a new thread with its parent's kept id: it asks again.
void forget_tid_in_child() {
  kept_tid = 0;
}
const bool forgets_in_child = (pthread_atfork(nullptr, nullptr, &forget_tid_in_child), true);

} // namespace

pid_t current_tid() {
  if (kept_tid == 0) {
    kept_tid = ::gettid();
  }
  return kept_tid;
}

ThreadRole current_thread_role() {
  Engine& e = engine();
  pid_t tid = current_tid();
  Phase phase = e.phase.load();
  if (phase != Phase::NotInitialized && tid == e.ui_thread.load()) {
    return ThreadRole::Ui;
  }
  if (tid == e.io_thread.load()) {
    return ThreadRole::Io;
  }
  if (phase == Phase::NotInitialized && tid == ::getpid()) {
    return ThreadRole::MainBeforeInitialize;
  }
  return ThreadRole::Other;
}

bool on_ui_thread() {
  return current_tid() == engine().ui_thread.load();
}

bool on_ui_thread_or_before_initialize() {
  return engine_phase() != Phase::Running || on_ui_thread();
}

BrowserHandler browser_handler() {
  MutexLock lock(engine().mutex);
  return engine().browser_handler;
}

void open_log(const std::string& path) {
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "ae");
  MutexLock lock(engine().mutex);
  engine().log = file ? std::make_shared<EngineLog>(file) : nullptr;
}

void write_log(const std::string& line) {
  std::shared_ptr<EngineLog> log;
  {
    MutexLock lock(engine().mutex);
    log = engine().log;
  }
  if (log) {
    log->write(line);
  }
}

void close_log() {
  std::shared_ptr<EngineLog> log;
  MutexLock lock(engine().mutex);
  log.swap(engine().log);
}

void dispatch_window_messages() {
  win32_sim::pump_messages();
}

bool enter_ui_function(const char* fn) {
  log_call(fn);
  Phase phase = engine_phase();
  if (phase != Phase::Running) {
    record(phase == Phase::ShutDown ? Finding::UseAfterShutdown : Finding::Misuse, fn, "",
           phase == Phase::ShutDown ? "called after cef_shutdown" : "called before cef_initialize");
    return false;
  }
  if (!on_ui_thread()) {
    record(Finding::WrongThread, fn, "", "UI function called on another thread");
    return false;
  }
  return true;
}

} // namespace cef_engine
