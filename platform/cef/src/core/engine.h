// The engine's process-wide state: its phase, its threads and what cef_initialize keeps until
// cef_shutdown.
#pragma once

#include "cef_api/cef_api.h"
#include "core/mutex.h"
#include "core/relaunch.h"
#include "core/runtime_ref.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cef_engine {

class EngineLog;

enum class Phase { NotInitialized, Running, ShutDown };

enum class ThreadRole { Ui, Io, MainBeforeInitialize, Other };

using BrowserHandler = std::shared_ptr<Held<cef_browser_process_handler_t>>;

// The settings of an accepted cef_initialize, strings as UTF-8.
struct InitializeSettings {
  int no_sandbox = 0;
  std::string browser_subprocess_path;
  int multi_threaded_message_loop = 0;
  int external_message_pump = 0;
  int windowless_rendering_enabled = 0;
  int command_line_args_disabled = 0;
  std::string cache_path;
  std::string root_cache_path;
  int persist_session_cookies = 0;
  std::string log_file;
  int log_severity = 0;
  int log_items = 0;
  std::string resources_dir_path;
  std::string locales_dir_path;
  int remote_debugging_port = 0;
};

struct Engine {
  std::atomic<Phase> phase{Phase::NotInitialized};
  // Grows at every shutdown and reset: an object made in an older generation belongs to an
  // engine that has shut down.
  std::atomic<std::uint64_t> generation{1};
  std::atomic<bool> api_version_fixed{false};
  std::atomic<pid_t> ui_thread{0};
  std::atomic<pid_t> io_thread{0};
  std::atomic<bool> external_message_pump{false};
  std::atomic<std::uint64_t> loop_work_calls{0};
  // Touched on the UI thread only.
  bool in_loop_work = false;

  // Guards the members below it. Never held across a call into the runtime.
  Mutex mutex;
  std::optional<InitializeSettings> settings GUARDED_BY(mutex);
  Held<cef_app_t> app GUARDED_BY(mutex);
  // Shared with posting threads that are calling on_schedule_message_pump_work, so that
  // shutdown never releases the handler under their feet.
  BrowserHandler browser_handler GUARDED_BY(mutex);
  cef_command_line_t* process_command_line GUARDED_BY(mutex) = nullptr; // internal reference
  cef_task_runner_t* ui_runner GUARDED_BY(mutex) = nullptr;             // internal reference
  cef_task_runner_t* io_runner GUARDED_BY(mutex) = nullptr;             // internal reference
  std::vector<RelaunchRecord> relaunches GUARDED_BY(mutex);
  int cache_lock_fd GUARDED_BY(mutex) = -1;
  std::unique_ptr<RelaunchListener> listener GUARDED_BY(mutex);
  std::shared_ptr<EngineLog> log GUARDED_BY(mutex);
};

Engine& engine();

Phase engine_phase();
std::uint64_t current_generation();
ThreadRole current_thread_role();
bool on_ui_thread();
// Thread rules hold only while the engine runs.
bool on_ui_thread_or_before_initialize();
pid_t current_tid();

BrowserHandler browser_handler();
// The engine log: one line per major event, when cef_initialize was given a log file.
void open_log(const std::string& path);
void write_log(const std::string& line);
void close_log();

// Has the Win32 stand-in deliver the messages queued for the calling thread's windows.
void dispatch_window_messages();

// The guard of the UI-thread global functions: call log, phase and thread checks.
bool enter_ui_function(const char* function);

// The quiet end of a running engine for test control's reset, from any thread.
void shutdown_quietly();

} // namespace cef_engine
