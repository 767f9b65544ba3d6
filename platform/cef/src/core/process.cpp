// Process start and end: cef_api_hash, cef_execute_process, cef_initialize (with the cache
// lock and the relaunch of a second instance), cef_shutdown, and test control's quiet reset.
#include "core/barrier.h"
#include "core/command_line.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_object.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/posting.h"
#include "core/process_steps.h"

#include <win32_sim/control.h>

#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace cef_engine {
namespace {

// The string cef_api_hash returns for the one version it serves.
constexpr const char* kApiHash = "cef_sim-14400-0c0ffee";

// Registrars are valid only during the call that passes them; nothing is registered with them.
char registrar_storage;
cef_scheme_registrar_t* scheme_registrar() {
  return reinterpret_cast<cef_scheme_registrar_t*>(&registrar_storage);
}
cef_preference_registrar_t* preference_registrar() {
  return reinterpret_cast<cef_preference_registrar_t*>(&registrar_storage);
}

// Only records the finding; the calling function goes on as usual.
void check_api_version(std::string_view function) {
  if (!engine().api_version_fixed.load()) {
    record(Finding::BeforeApiHash, function, "", "called before cef_api_hash");
  }
}

// Calls on_before_command_line_processing with one reference for the slot, then
// on_register_custom_schemes.
void let_runtime_process_command_line(cef_app_t* app, const cef_string_t* process_type,
                                      cef_command_line_t* command_line) {
  if (app->on_before_command_line_processing != nullptr) {
    add_external(command_line);
    call_slot(
        app, &cef_app_t::on_before_command_line_processing, "on_before_command_line_processing",
        process_type ? "\"" + read_utf8(process_type) + "\"" : "null", process_type, command_line);
  }
  call_slot(app, &cef_app_t::on_register_custom_schemes, "on_register_custom_schemes", {},
            scheme_registrar());
}

// Copies each text field into an engine-owned std::string, so nothing points into the caller's
// record after cef_initialize returns.
InitializeSettings copy_settings(const cef_settings_t& s) {
  InitializeSettings out;
  out.no_sandbox = s.no_sandbox;
  out.browser_subprocess_path = read_utf8(&s.browser_subprocess_path);
  out.multi_threaded_message_loop = s.multi_threaded_message_loop;
  out.external_message_pump = s.external_message_pump;
  out.windowless_rendering_enabled = s.windowless_rendering_enabled;
  out.command_line_args_disabled = s.command_line_args_disabled;
  out.cache_path = read_utf8(&s.cache_path);
  out.root_cache_path = read_utf8(&s.root_cache_path);
  out.persist_session_cookies = s.persist_session_cookies;
  out.log_file = read_utf8(&s.log_file);
  out.log_severity = s.log_severity;
  out.log_items = s.log_items;
  out.resources_dir_path = read_utf8(&s.resources_dir_path);
  out.locales_dir_path = read_utf8(&s.locales_dir_path);
  out.remote_debugging_port = s.remote_debugging_port;
  return out;
}

// The first refusal reason of cef_initialize, recorded; false when the call may go on.
bool refuse_initialize(const cef_main_args_t* args, const cef_settings_t* settings) {
  // The first failing check wins: a running engine reports Misuse even when the arguments are also
  // null. The size is checked before any later field is read.
  const char* fn = "cef_initialize";
  Phase phase = engine_phase();
  if (phase == Phase::Running || (phase == Phase::ShutDown && !reinitialize_allowed())) {
    record(Finding::Misuse, fn, "",
           phase == Phase::Running ? "already initialised" : "initialised again after shutdown");
    return true;
  }
  if (args == nullptr || settings == nullptr) {
    record(Finding::BadArgument, fn, "", args == nullptr ? "null main arguments" : "null settings");
    return true;
  }
  if (settings->size != sizeof(cef_settings_t)) {
    record(Finding::BadRecordSize, fn, "cef_settings_t",
           "size " + std::to_string(settings->size) + ", expected 440");
    return true;
  }
  if (settings->multi_threaded_message_loop != 0 || settings->windowless_rendering_enabled != 0 ||
      (settings->external_message_pump != 0 && settings->external_message_pump != 1)) {
    record(Finding::BadArgument, fn, "cef_settings_t",
           "multi-threaded loop, windowless rendering or pump flag not supported");
    return true;
  }
  if (std::optional<std::string> refused = run_initialize_check()) {
    record(Finding::BadArgument, fn, "", *refused);
    return true;
  }
  return false;
}

enum class CacheLock { Taken, None, HeldElsewhere };

// Creates the cache folder and locks cef_sim.lock in it. A folder that cannot be made or
// locked for another reason runs without the lock.
CacheLock lock_cache(const std::filesystem::path& cache_path, int& fd) {
  fd = -1;
  if (cache_path.empty()) {
    return CacheLock::None;
  }
  std::error_code error;
  std::filesystem::create_directories(cache_path, error);
  int file = ::open((cache_path / "cef_sim.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) {
    return CacheLock::None;
  }
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    bool held = errno == EWOULDBLOCK;
    ::close(file);
    return held ? CacheLock::HeldElsewhere : CacheLock::None;
  }
  fd = file;
  return CacheLock::Taken;
}

// An empty string when the current directory cannot be read.
std::string working_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

// The log line is written whether or not a handler or slot exists.
void announce_context_initialized() {
  BrowserHandler handler = browser_handler();
  if (handler && *handler) {
    call_slot(handler->get(), &cef_browser_process_handler_t::on_context_initialized,
              "on_context_initialized", {});
  }
  write_log("context initialized");
}

// On the UI thread: hands a second start's arguments to the running instance's handler.
void deliver_relaunch(std::vector<std::string> arguments, std::string directory) {
  BrowserHandler handler = browser_handler();
  int answer = 0;
  if (handler && *handler && handler->get()->on_already_running_app_relaunch != nullptr) {
    cef_command_line_t* command_line = command_line_from_arguments(arguments, Owner::Runtime);
    cef_string_t dir{};
    write_string(&dir, to_utf16(directory));
    answer =
        call_slot(handler->get(), &cef_browser_process_handler_t::on_already_running_app_relaunch,
                  "on_already_running_app_relaunch", "\"" + directory + "\"", command_line,
                  static_cast<const cef_string_t*>(&dir));
    cef_string_utf16_clear(&dir);
  }
  write_log("relaunch handled, answer " + std::to_string(answer));
  log_event("relaunch", {{"arguments", arguments}, {"directory", directory}, {"answer", answer}});
  MutexLock lock(engine().mutex);
  engine().relaunches.push_back({std::move(arguments), std::move(directory), answer});
}

void start_relaunch_listener(const std::filesystem::path& cache_path) {
  auto listener = RelaunchListener::start(
      relaunch_socket_name(cache_path), [](std::vector<std::string> arguments, std::string dir) {
        // The listener's callback only posts, so deliver_relaunch runs on the UI thread; a post
        // refused after shutdown drops the relaunch.
        post_engine_work(Target::Ui, [arguments = std::move(arguments), dir = std::move(dir)] {
          deliver_relaunch(arguments, dir);
        });
      });
  MutexLock lock(engine().mutex);
  engine().listener = std::move(listener);
}

// Step 5 of cef_initialize: threads, runners, and the handlers asked for once.
void start_running(Held<cef_app_t> app, bool external_pump) {
  Engine& e = engine();
  e.ui_thread.store(current_tid());
  e.external_message_pump.store(external_pump);
  open_pump_gate();
  {
    MutexLock lock(e.mutex);
    e.ui_runner = new_task_runner(Target::Ui);
    e.io_runner = new_task_runner(Target::Io);
  }
  ui_queue().open();
  io_thread().start();
  run_step(StartStep::StartContentBackend);
  // A message posted to one of the UI thread's windows is UI work too.
  win32_sim::set_post_observer([ui = std::this_thread::get_id()](std::thread::id owner) {
    if (owner == ui) {
      schedule_message_pump();
    }
  });
  run_step(StartStep::PublishDisplays);
  run_step(StartStep::CreateGlobalContext);
  e.phase.store(Phase::Running);

  cef_app_t* raw_app = app.get();
  BrowserHandler handler;
  if (raw_app != nullptr) {
    handler = std::make_shared<Held<cef_browser_process_handler_t>>(
        Held<cef_browser_process_handler_t>::take_over(
            call_slot(raw_app, &cef_app_t::get_browser_process_handler,
                      "get_browser_process_handler", {}),
            "cef_initialize"));
    Held<cef_resource_bundle_handler_t>::take_over(
        call_slot(raw_app, &cef_app_t::get_resource_bundle_handler, "get_resource_bundle_handler",
                  {}),
        "cef_initialize");
  }
  {
    // The app and handler are stored under the mutex, but on_register_custom_preferences is called
    // after it is let go.
    MutexLock lock(e.mutex);
    e.app = std::move(app);
    e.browser_handler = handler;
  }
  if (handler && *handler) {
    call_slot(handler->get(), &cef_browser_process_handler_t::on_register_custom_preferences,
              "on_register_custom_preferences", "CEF_PREFERENCES_TYPE_GLOBAL",
              CEF_PREFERENCES_TYPE_GLOBAL, preference_registrar());
  }
}

// Everything cef_shutdown ends, in its order. Runs on the UI thread, or anywhere for reset.
void shut_down_engine() {
  run_step(ShutdownStep::StopUserScript);
  Engine& e = engine();
  e.phase.store(Phase::ShutDown);
  close_pump_gate();
  e.generation.fetch_add(1);
  ui_queue().close().clear(); // queued UI tasks released unrun

  std::unique_ptr<RelaunchListener> listener;
  int lock_fd = -1;
  {
    MutexLock lock(e.mutex);
    listener = std::move(e.listener);
    lock_fd = std::exchange(e.cache_lock_fd, -1);
  }
  listener.reset();
  if (lock_fd >= 0) {
    ::close(lock_fd);
  }
  run_step(ShutdownStep::StopContentBackend);
  // The I/O thread stops after the content backend step and before renderers are joined.
  io_thread().stop();
  run_step(ShutdownStep::JoinRenderers);
  run_step(ShutdownStep::DropRequests);
  win32_sim::set_post_observer({});
  for (ShutdownStep step : {ShutdownStep::ReleasePageEvents, ShutdownStep::DestroyViewsAndBrowsers,
                            ShutdownStep::ReleaseDisplays, ShutdownStep::ReleaseRequestContexts,
                            ShutdownStep::ReleaseCookieManager}) {
    run_step(step);
  }

  Held<cef_app_t> app;
  BrowserHandler handler;
  cef_command_line_t* command_line = nullptr;
  cef_task_runner_t* runners[2] = {nullptr, nullptr};
  {
    MutexLock lock(e.mutex);
    app = std::move(e.app);
    handler = std::move(e.browser_handler);
    command_line = std::exchange(e.process_command_line, nullptr);
    runners[0] = std::exchange(e.ui_runner, nullptr);
    runners[1] = std::exchange(e.io_runner, nullptr);
  }
  handler.reset(); // a poster still calling the pump slot holds the last share
  app.reset();
  for (cef_task_runner_t* runner : runners) {
    if (runner != nullptr) {
      drop_internal(runner);
    }
  }
  if (command_line != nullptr) {
    drop_internal(command_line);
  }
  write_log("shutdown complete");
  close_log();
  close_event_log();
}

} // namespace

// Unlike cef_shutdown it checks neither thread nor nesting, and does nothing unless the engine is
// running.
void shutdown_quietly() {
  if (engine_phase() == Phase::Running) {
    shut_down_engine();
  }
}

} // namespace cef_engine

using namespace cef_engine;

extern "C" {

const char* cef_api_hash(int version, int entry) {
  return exported<const char*>("cef_api_hash", nullptr, [&]() -> const char* {
    log_call("cef_api_hash", std::to_string(version) + ", " + std::to_string(entry));
    // api_version_fixed is set only for the served version, so check_api_version keeps reporting
    // after a refused call.
    if (version != CEF_API_VERSION || entry != 0) {
      record(Finding::BadArgument, "cef_api_hash", "", "only version 14400, entry 0 is served");
      return nullptr;
    }
    engine().api_version_fixed.store(true);
    return kApiHash;
  });
}

int cef_execute_process(const cef_main_args_t* args, cef_app_t* application,
                        void* windows_sandbox_info) {
  return exported<int>("cef_execute_process", -1, [&]() -> int {
    (void)windows_sandbox_info;
    log_call("cef_execute_process");
    // Taken over at once, so the app's reference is released on every return path.
    Held<cef_app_t> app = Held<cef_app_t>::take_over(application, "cef_execute_process");
    check_api_version("cef_execute_process");
    if (args == nullptr) {
      record(Finding::BadArgument, "cef_execute_process", "", "null main arguments");
      return -1;
    }
    cef_command_line_t* command_line =
        command_line_from_arguments(process_arguments(), Owner::Engine);
    std::optional<std::u16string> type = find_switch(command_line, u"type");
    // With no "type" switch the process is the browser process and gets -1; any other process gets
    // subprocess_result().
    if (!type) {
      drop_internal(command_line);
      return -1;
    }
    if (app) {
      cef_string_t type_string{};
      write_string(&type_string, *type);
      let_runtime_process_command_line(app.get(), &type_string, command_line);
      cef_string_utf16_clear(&type_string);
      // Only a renderer asks for its render process handler, and that reference is released at
      // once.
      if (*type == u"renderer") {
        Held<cef_render_process_handler_t>::take_over(
            call_slot(app.get(), &cef_app_t::get_render_process_handler,
                      "get_render_process_handler", {}),
            "cef_execute_process");
      }
    }
    drop_internal(command_line);
    return subprocess_result();
  });
}

int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                   cef_app_t* application, void* windows_sandbox_info) {
  return exported<int>("cef_initialize", 0, [&]() -> int {
    (void)windows_sandbox_info;
    log_call("cef_initialize");
    Held<cef_app_t> app = Held<cef_app_t>::take_over(application, "cef_initialize");
    check_api_version("cef_initialize");
    // An injected failure or a refusal returns 0, and the app is released through its Held.
    if (consume(Injection::Initialize) || refuse_initialize(args, settings)) {
      return 0;
    }
    Engine& e = engine();
    // Resets the phase after an allowed shutdown, before any start step runs.
    e.phase.store(Phase::NotInitialized); // a fresh engine after an allowed shutdown
    {
      MutexLock lock(e.mutex);
      e.settings = copy_settings(*settings);
    }
    cef_command_line_t* command_line =
        command_line_from_arguments(process_arguments(), Owner::Engine);
    if (app) {
      let_runtime_process_command_line(app.get(), nullptr, command_line);
    }

    std::filesystem::path cache_path = read_utf8(&settings->cache_path);
    int lock_fd = -1;
    // When another process holds the cache lock, the arguments and working directory go to it and
    // this call returns 0 without starting anything.
    if (lock_cache(cache_path, lock_fd) == CacheLock::HeldElsewhere) {
      send_relaunch(relaunch_socket_name(cache_path), process_arguments(), working_directory());
      drop_internal(command_line);
      return 0;
    }
    {
      MutexLock lock(e.mutex);
      e.process_command_line = command_line;
      e.cache_lock_fd = lock_fd;
    }
    start_running(std::move(app), settings->external_message_pump == 1);
    // The relaunch listener starts only when this process took the lock.
    if (lock_fd >= 0) {
      start_relaunch_listener(cache_path);
    }
    open_log(read_utf8(&settings->log_file));
    open_event_log_from_environment();
    write_log("initialized; cache \"" + cache_path.string() + "\"");
    // context_initialized_posted chooses whether on_context_initialized runs as UI work or right
    // away, before cef_initialize returns.
    if (context_initialized_posted()) {
      post_engine_work(Target::Ui, &announce_context_initialized);
    } else {
      announce_context_initialized();
    }
    run_step(StartStep::StartUserScript);
    return 1;
  });
}

void cef_shutdown(void) {
  exported("cef_shutdown", [&] {
    log_call("cef_shutdown");
    Phase phase = engine_phase();
    // The checks run in order: phase, thread, then a posted task in progress. In the last case
    // in_loop_work is set, and shutting down there would close the queue being drained.
    if (phase != Phase::Running) {
      record(Finding::Misuse, "cef_shutdown", "",
             phase == Phase::ShutDown ? "already shut down" : "engine not initialised");
      return;
    }
    if (!on_ui_thread()) {
      record(Finding::WrongThread, "cef_shutdown", "", "called off the UI thread");
      return;
    }
    if (engine().in_loop_work) {
      record(Finding::Misuse, "cef_shutdown", "", "called inside a posted task");
      return;
    }
    shut_down_engine();
  });
}

} // extern "C"
