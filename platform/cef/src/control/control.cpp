// Test control, part 1: the cef_sim functions tests call, and the exit report.
#include "cef_sim/control.h"
#include "browser/page_events.h"
#include "content/cookies.h"
#include "content/request_context.h"
#include "content/simulated_backend.h"
#include "content/subprocess.h"
#include "core/barrier.h"
#include "core/command_line.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_object.h"
#include "core/engine_strings.h"
#include "core/object_watch.h"
#include "core/posting.h"
#include "views/display.h"
#include "views/registry.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace cef_sim {

using namespace cef_engine;

void set_process_arguments(std::vector<std::string> arguments) {
  set_process_arguments_override(std::move(arguments));
}
void set_subprocess_result(int result) {
  set_subprocess_result_override(result);
}
void set_context_initialized_posted(bool posted) {
  set_context_initialized_posted_flag(posted);
}
void allow_reinitialize(bool allow) {
  set_reinitialize_allowed(allow);
}

// Each of these forwards the count to set_injection under its own Injection kind. The fail_ and
// refuse_ names differ only in which kind they pass.
void fail_command_line_create(unsigned times) {
  set_injection(Injection::CommandLineCreate, times);
}
void refuse_initialize(unsigned times) {
  set_injection(Injection::Initialize, times);
}
void fail_task_runner(unsigned times) {
  set_injection(Injection::TaskRunner, times);
}
void refuse_posts(unsigned times) {
  set_injection(Injection::Posts, times);
}

// Passes the object and a byte offset into its table straight to clear_table_slot and returns its
// result unchanged.
bool clear_slot(void* engine_object, std::size_t slot_offset) {
  return clear_table_slot(engine_object, slot_offset);
}

// Reads the size of ui_queue at this moment, so the count can change as soon as it is returned.
std::size_t pending_ui_tasks() {
  return ui_queue().size();
}
std::uint64_t loop_work_calls() {
  return engine().loop_work_calls.load();
}
bool is_ui_thread() {
  return current_thread_role() == ThreadRole::Ui;
}
bool is_io_thread() {
  return current_thread_role() == ThreadRole::Io;
}

bool run_on_io_thread(std::function<void()> fn) {
  return run_on_io_and_wait(std::move(fn));
}

void keep_records(bool keep) {
  set_records_kept(keep);
}

void request_pump(std::int64_t delay_ms) {
  schedule_message_pump(delay_ms);
}

// Runs exactly `passes` rounds of cef_do_message_loop_work on the calling thread; zero runs none.
void pump(std::size_t passes) {
  for (std::size_t i = 0; i < passes; ++i) {
    cef_do_message_loop_work();
  }
}

// Pumps once before each predicate test, so even a predicate that is already true costs one pass.
// The deadline is tested after the predicate, so a true result on the last pass still wins. A zero
// limit gives one pass, one test, then false. It sleeps 1 ms only when no UI task is queued, so
// queued work is pumped back to back.
bool pump_until(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    cef_do_message_loop_work();
    if (predicate()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    if (pending_ui_tasks() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Empty when snapshot_of does not take the pointer as a command line. Otherwise the three parts
// are moved into the public snapshot type.
std::optional<CommandLineSnapshot> snapshot(cef_command_line_t* command_line) {
  std::optional<CommandLineContents> contents = snapshot_of(command_line);
  if (!contents) {
    return std::nullopt;
  }
  return CommandLineSnapshot{std::move(contents->program), std::move(contents->switches),
                             std::move(contents->arguments)};
}

// The pointer is read under the engine mutex but snapshotted after the lock is released. A null
// pointer gives an empty result.
std::optional<CommandLineSnapshot> process_command_line() {
  cef_command_line_t* command_line = nullptr;
  {
    MutexLock lock(engine().mutex);
    command_line = engine().process_command_line;
  }
  return command_line ? snapshot(command_line) : std::nullopt;
}

// The settings are copied under the lock, and the snapshot is built from that private copy. The
// result is empty until settings have been kept.
std::optional<SettingsSnapshot> initialize_settings() {
  std::optional<InitializeSettings> kept;
  {
    MutexLock lock(engine().mutex);
    kept = engine().settings;
  }
  if (!kept) {
    return std::nullopt;
  }
  const InitializeSettings& s = *kept;
  return SettingsSnapshot{s.no_sandbox,
                          s.browser_subprocess_path,
                          s.multi_threaded_message_loop,
                          s.external_message_pump,
                          s.windowless_rendering_enabled,
                          s.command_line_args_disabled,
                          s.cache_path,
                          s.root_cache_path,
                          s.persist_session_cookies,
                          s.log_file,
                          s.log_severity,
                          s.log_items,
                          s.resources_dir_path,
                          s.locales_dir_path,
                          s.remote_debugging_port};
}

// Copies the whole list under the lock, then moves each record's strings into the public Relaunch
// type outside it.
std::vector<Relaunch> relaunches() {
  std::vector<RelaunchRecord> kept;
  {
    MutexLock lock(engine().mutex);
    kept = engine().relaunches;
  }
  std::vector<Relaunch> out;
  for (RelaunchRecord& r : kept) {
    out.push_back({std::move(r.arguments), std::move(r.directory), r.answer});
  }
  return out;
}

void throw_in(const std::string& function, unsigned times) {
  ask_to_throw(function, times);
}

cef_string_userfree_t make_userfree(std::u16string_view text) {
  return new_userfree(text);
}

cef_string_list_t make_string_list(const std::vector<std::u16string>& items) {
  return new_string_list(items);
}

// Allocates a new multimap and appends the entries in the given order, each under this function's
// name for what append_to_multimap records. The returned map belongs to the caller.
cef_string_multimap_t
make_string_multimap(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  cef_string_multimap_t map = cef_string_multimap_alloc();
  for (const auto& [key, value] : entries) {
    append_to_multimap(map, key, value, "cef_sim::make_string_multimap");
  }
  return map;
}

// Shuts the engine down quietly first, then bumps the generation and returns every engine field to
// its starting value before each subsystem's own reset runs. Settings and relaunches are cleared
// under the mutex because the readers above take it too.
void reset() {
  shutdown_quietly();
  Engine& e = engine();
  e.generation.fetch_add(1);
  e.phase.store(Phase::NotInitialized);
  e.api_version_fixed.store(false);
  e.ui_thread.store(0);
  e.external_message_pump.store(false);
  e.loop_work_calls.store(0);
  e.in_loop_work = false;
  {
    MutexLock lock(e.mutex);
    e.settings.reset();
    e.relaunches.clear();
  }
  reset_control_state();
  reset_views_registry();
  reset_request_contexts();
  reset_cookies();
  reset_simulated_backend();
  reset_displays();
  reset_page_events();
  reset_page_control();
  reset_subprocesses();
  reset_watches();
  reset_throws();
  reset_ledger();
}

} // namespace cef_sim

namespace cef_engine {
namespace {

// With CEF_SIM_REPORT set, the ledger and call counts go to that file when the process exits.
void write_exit_report() {
  // An unset or empty CEF_SIM_REPORT turns the report off.
  const char* path = std::getenv("CEF_SIM_REPORT");
  if (path == nullptr || *path == '\0') {
    return;
  }
  // The ledger is taken once, so every field written below comes from the same snapshot.
  cef_sim::Ledger book = cef_sim::ledger();
  nlohmann::json report;
  report["live_objects"] = book.live_objects;
  report["external_references"] = book.external_references;
  report["held_references"] = book.held_references;
  report["live_strings"] = book.live_strings;
  report["clean"] = book.clean();
  report["zero"] = book.zero();
  for (const auto& f : book.findings) {
    report["findings"].push_back({{"kind", cef_sim::name(f.kind)},
                                  {"function", f.function},
                                  {"type", f.type},
                                  {"thread", f.thread},
                                  {"detail", f.detail},
                                  {"allowed", f.allowed}});
  }
  for (const auto& n : book.notes) {
    report["notes"].push_back({{"kind", cef_sim::name(n.kind)},
                               {"function", n.function},
                               {"type", n.type},
                               {"thread", n.thread},
                               {"detail", n.detail}});
  }
  // Counting into a std::map lists call names sorted, each with the number of times it was logged.
  std::map<std::string, std::uint64_t> counts;
  for (const auto& call : cef_sim::calls()) {
    ++counts[call.name];
  }
  report["calls"] = counts;
  // Writes with a two-space indent and replaces invalid UTF-8 instead of throwing. This matters
  // because the function runs from atexit, where an escaping exception would terminate the
  // process. The temporary stream overwrites any existing file.
  std::ofstream(path) << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                      << "\n";
}

// The namespace-scope instance registers the handler during static initialisation, so the report
// is written at normal exit without any test calling anything.
struct ExitReport {
  ExitReport() { std::atexit(&write_exit_report); }
} exit_report;

} // namespace
} // namespace cef_engine
