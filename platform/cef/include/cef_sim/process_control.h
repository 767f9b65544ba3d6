// Test control of the process: its role, injected failures, the UI loop, what the engine saw,
// reset, the exception barrier, the records kept and the delayed pump. For tests only.
//
// Every function may be called from any thread; `pump` and `pump_until` do loop work and so
// belong on the UI thread.
#pragma once

#include "cef_sim/api.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cef_sim {

// ---- process ----

// Used instead of /proc/self/cmdline, program first.
CEF_SIM_API void set_process_arguments(std::vector<std::string> arguments);
// What cef_execute_process answers in a sub-process (else CEF_SIM_SUBPROCESS_RESULT, else 0).
CEF_SIM_API void set_subprocess_result(int result);
// On: on_context_initialized comes from the first posted UI task instead of cef_initialize.
CEF_SIM_API void set_context_initialized_posted(bool posted);
// On: cef_initialize after cef_shutdown starts a fresh engine instead of being Misuse.
CEF_SIM_API void allow_reinitialize(bool allow);

// ---- injected failures, for the next `times` calls ----

inline constexpr unsigned kAlways = ~0u;

CEF_SIM_API void fail_command_line_create(unsigned times = 1); // answers null
CEF_SIM_API void refuse_initialize(unsigned times = 1);        // answers 0, records nothing
CEF_SIM_API void fail_task_runner(unsigned times = 1);         // answers null
CEF_SIM_API void refuse_posts(unsigned times = 1); // both roads answer 0, task released unrun
// Empties one slot of one engine object's own table; false for anything but a live engine
// object or an offset outside its table.
CEF_SIM_API bool clear_slot(void* engine_object, std::size_t slot_offset);

// ---- the UI loop ----

CEF_SIM_API std::size_t pending_ui_tasks();
CEF_SIM_API std::uint64_t loop_work_calls();
CEF_SIM_API bool is_ui_thread();
CEF_SIM_API bool is_io_thread();
// Runs `fn` on the I/O thread and waits for it; false when no I/O thread runs.
CEF_SIM_API bool run_on_io_thread(std::function<void()> fn);
// Loop work, `passes` times.
CEF_SIM_API void pump(std::size_t passes = 1);
// Loop work until `predicate` holds, sleeping briefly when idle; false when `limit` passed.
CEF_SIM_API bool pump_until(const std::function<bool()>& predicate,
                            std::chrono::milliseconds limit = std::chrono::seconds(5));

// ---- what the engine saw ----

struct CommandLineSnapshot {
  std::string program;
  std::vector<std::pair<std::string, std::optional<std::string>>> switches;
  std::vector<std::string> arguments;

  friend bool operator==(const CommandLineSnapshot&, const CommandLineSnapshot&) = default;
};

// None for anything but a live command line.
CEF_SIM_API std::optional<CommandLineSnapshot> snapshot(cef_command_line_t* command_line);
// The command line cef_initialize built and the runtime added to; none before.
CEF_SIM_API std::optional<CommandLineSnapshot> process_command_line();

struct SettingsSnapshot {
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

// The settings of the last accepted cef_initialize; none before.
CEF_SIM_API std::optional<SettingsSnapshot> initialize_settings();

struct Relaunch {
  std::vector<std::string> arguments; // program first
  std::string directory;
  int answer = 0;
};

CEF_SIM_API std::vector<Relaunch> relaunches();

// Engine-owned values, as the engine would hand them out (counted by the ledger).
CEF_SIM_API cef_string_userfree_t make_userfree(std::u16string_view text);
CEF_SIM_API cef_string_list_t make_string_list(const std::vector<std::u16string>& items);
// Entries in order, duplicate keys allowed.
CEF_SIM_API cef_string_multimap_t
make_string_multimap(const std::vector<std::pair<std::u16string, std::u16string>>& entries);

// A fresh process: no engine initialised (a running one is shut down quietly), no API version
// fixed, empty ledger and call log, no injections, no allowances, default process settings.
// Objects that are still alive are forgotten by the counts.
CEF_SIM_API void reset();

// ---- the exception barrier of the exported functions ----

// The next `times` calls of the exported function `function` ("cef_post_task") throw inside
// their barrier: each answers its failure value and records EngineException.
CEF_SIM_API void throw_in(const std::string& function, unsigned times = 1);

// ---- records only tests read ----

// Request records, every document a page loaded, the DevTools log and ended windows and
// browsers are kept while this is on: from `reset`, or with CEF_SIM_EVENT_LOG in a run where
// test control is not used. Off, only what is in use is kept, so a long run stays bounded.
CEF_SIM_API void keep_records(bool keep);

// ---- the message pump, asked with a delay ----

// The engine asks for pump work in `delay_ms` (on_schedule_message_pump_work, on the calling
// thread), as a real engine's timers do; nothing without an external message pump.
CEF_SIM_API void request_pump(std::int64_t delay_ms);

} // namespace cef_sim
