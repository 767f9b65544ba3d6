/*
 * Starts the engine for this process and hands back what the run loop needs. It resolves the cache
 * folder, builds the shared state with an event callback that feeds a channel, gathers the
 * switches and deep-link schemes, and wraps them in the app handler. It then reads the process's
 * own arguments; with a "type" switch the process runs as a sub-process and ends. Otherwise it
 * initializes the engine on this thread, records this thread as the UI thread, marks the engine
 * running and bundles sender, receiver, handle and wake into the returned runtime.
 */
#include "runtime/lib/startup.h"

#include "runtime/lib/cache_folder.h"

#include "runtime/cef_impl/app_handler.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/lib/thread_identity.h"

#include "lib/fatal.h"
#include "lib/text.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace runtime {
namespace {

namespace fs = std::filesystem;
using wendra::SwitchEntry;

constexpr const char* kInitializeRefused =
    "cef_initialize failed! CEF refused to initialize. This often happens if another instance "
    "of 'wendra dev' is already running and holding the CEF cache lock. Please kill any other "
    "running instances.";

// Each name is merged into one --disable-features value by append_switch_value, joining any such
// switch the startup items already gave.
constexpr const char* kDisabledFeatures[] = {"BlockInsecurePrivateNetworkRequests",
                                             "PrivateNetworkAccessSendPreflights", "GlicActor",
                                             "GlicActorUi", "ActorUiThemed"};

// Only leading dashes go: "--disable-features" becomes "disable-features", and a name of dashes
// alone becomes empty.
std::string strip_dashes(std::string_view name) {
  const std::size_t start = name.find_first_not_of('-');
  return start == std::string_view::npos ? std::string() : std::string(name.substr(start));
}

// True when a comma-separated piece, trimmed of white space, equals value: "A, B" holds "B"; an
// empty list holds only the empty value.
bool holds_piece(std::string_view list, std::string_view value) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // On the last piece comma is npos, so the length is huge and substr runs to the end.
    std::string_view piece = list.substr(start, comma - start);
    if (sigmo::trim_white_space(piece) == value) {
      return true;
    }
    if (comma == std::string_view::npos) {
      return false;
    }
    start = comma + 1;
  }
}

// An unset variable and one that is not valid UTF-8 both count as absent.
std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !sigmo::is_valid_utf8(value)) {
    return std::nullopt;
  }
  return std::string(value);
}

// A path as text: parts that are not well-formed become U+FFFD.
std::string path_text(const fs::path& path) {
  return sigmo::utf8_lossy(path.native());
}

// The process's arguments, program first (the stand-in for the system's command line).
std::vector<std::string> process_arguments() {
  // The arguments are NUL-separated: "a\0b\0" gives "a" and "b", and an empty file gives no
  // arguments.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) {
      end = all.size();
    }
    arguments.push_back(sigmo::utf8_lossy(std::string_view(all).substr(start, end - start)));
    start = end + 1;
  }
  return arguments;
}

// An argument is left bare only when it is non-empty and holds no white space or quote; the empty
// argument becomes "".
std::string quote_argument(std::string_view argument) {
  const bool plain =
      !argument.empty() && argument.find_first_of(" \t\n\r\v\f\"") == std::string_view::npos;
  if (plain) {
    return std::string(argument);
  }
  // Inside quotes the engine reads \" as a quote and any other backslash as itself, so trailing
  // backslashes go after the closing quote, where they cannot escape it.
  const std::size_t kept = argument.find_last_not_of('\\');
  std::string_view body = kept == std::string_view::npos ? "" : argument.substr(0, kept + 1);
  std::string out = "\"";
  for (char c : body) {
    if (c == '"') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
  out.append(argument.size() - body.size(), '\\');
  return out;
}

struct Paths {
  fs::path executable;
  fs::path resources;
};

// The executable comes from the /proc/self/exe link and is fatal when unreadable or without a
// folder; resources come from CEF_PATH when set, else from the executable's folder.
Paths browser_paths() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) {
    sigmo::fatal("cannot determine the path of the running executable");
  }
  if (!executable.has_parent_path()) {
    sigmo::fatal("the running executable's path has no folder");
  }
  const char* cef_path = std::getenv("CEF_PATH");
  fs::path resources = cef_path != nullptr ? fs::path(cef_path) : executable.parent_path();
  return {executable, resources};
}

// The settings' engine strings, cleared when this goes.
struct Settings {
  EngineString subprocess_path;
  EngineString cache_path;
  EngineString log_file;
  EngineString resources_dir;
  EngineString locales_dir;

  // init_cef_runtime keeps the Settings alive across cef_initialize, which is given this record.
  cef_settings_t record() const {
    cef_settings_t settings{};
    settings.size = sizeof(cef_settings_t);
    settings.no_sandbox = 1;
    settings.browser_subprocess_path = subprocess_path.record();
    // The run loop waits when idle and the engine wakes it through the browser-process
    // handler's scheduling slot.
    settings.external_message_pump = 1;
    settings.cache_path = cache_path.record();
    settings.log_file = log_file.record();
    settings.log_severity = LOGSEVERITY_VERBOSE;
    settings.resources_dir_path = resources_dir.record();
    settings.locales_dir_path = locales_dir.record();
    return settings;
  }
};

// Order is kept across items; kinds other than switches and deep-link schemes are skipped.
void flatten_items(const std::vector<wendra::StartupItem>& items,
                   std::vector<SwitchEntry>& switches, std::vector<std::string>& schemes) {
  for (const wendra::StartupItem& item : items) {
    if (const auto* list = std::get_if<wendra::StartupItem::Switches>(&item.kind)) {
      switches.insert(switches.end(), list->entries.begin(), list->entries.end());
    } else if (const auto* deep = std::get_if<wendra::StartupItem::DeepLinkSchemes>(&item.kind)) {
      schemes.insert(schemes.end(), deep->schemes.begin(), deep->schemes.end());
    }
  }
}

// Runs the process as one of the engine's sub-processes and ends it.
[[noreturn]] void run_subprocess(const cef_main_args_t& main_args,
                                 EngineRef<cef_app_t>& app_handler,
                                 EngineRef<cef_command_line_t>& command_line) {
  // A negative result is fatal; any other becomes the exit code.
  const int result = cef_execute_process(&main_args, app_handler.reference_for_engine(), nullptr);
  if (result < 0) {
    sigmo::fatal("cannot execute non-browser process");
  }
  // std::exit does not destroy this frame's locals, so both references are released by hand first.
  command_line.reset();
  app_handler.reset();
  std::exit(result);
}

} // namespace

// Matches the first switch whose name, without leading dashes, equals name. With
// "--disable-features=A", adding "B" gives "A,B" and adding "A" again changes nothing; a switch
// without a value takes value; no match adds "--name=value".
void append_switch_value(std::vector<SwitchEntry>& switches, std::string_view name,
                         std::string_view value) {
  for (SwitchEntry& entry : switches) {
    if (strip_dashes(entry.name) != name) {
      continue;
    }
    if (!entry.value) {
      entry.value = std::string(value);
    } else if (!holds_piece(*entry.value, value)) {
      *entry.value += ',';
      *entry.value += value;
    }
    return;
  }
  switches.push_back({"--" + std::string(name), std::string(value)});
}

void add_fixed_switches(std::vector<SwitchEntry>& switches,
                        const std::optional<std::string>& remote_debugging_port) {
  switches.push_back({"--enable-media-stream", std::nullopt});
  for (const char* feature : kDisabledFeatures) {
    append_switch_value(switches, "disable-features", feature);
  }
  // Remote debugging opens an unauthenticated endpoint: only on request, never by default.
  if (remote_debugging_port && *remote_debugging_port != "0") {
    switches.push_back({"--remote-debugging-port", *remote_debugging_port});
    switches.push_back({"--remote-debugging-address", "127.0.0.1"});
  }
}

// Arguments are quoted one by one and joined with single spaces: {"app", "a b"} gives app "a b".
std::string join_command_line(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& argument : arguments) {
    if (!out.empty()) {
      out += ' ';
    }
    out += quote_argument(argument);
  }
  return out;
}

CefRuntime init_cef_runtime(wendra::RuntimeStartArgs args) {
  const cef_main_args_t main_args{GetModuleHandleW(nullptr)};
  auto loop_wake = std::make_shared<LoopWake>();
  auto [channel_sender, event_receiver] = sigmo::make_channel<wendra::RunLoopEvent>();
  // Each successful send signals loop_wake, so a loop waiting in LoopWake::wait wakes for the
  // event.
  EventSender event_sender(std::move(channel_sender), loop_wake);
  (void)cef_api_hash(CEF_API_VERSION, 0);

  // Done before anything else; the lookup ends the process when no private folder can be had.
  const fs::path cache = cache_folder(args.app_identifier);

  SharedRuntimeState state;
  state.app_identifier = args.app_identifier;
  // Until run_event_loop installs its own delivery, every application event goes into the channel.
  state.app_event_callback.with_write(
      [&](AppEventCallback& callback) { callback = forward_event_to_channel(event_sender); });

  std::vector<SwitchEntry> switches;
  std::vector<std::string> deep_link_schemes;
  flatten_items(args.startup_items, switches, deep_link_schemes);
  add_fixed_switches(switches, environment_text("WENDRA_CEF_REMOTE_DEBUGGING_PORT"));

  EngineRef<cef_app_t> app_handler = EngineRef<cef_app_t>::adopt(make_app_handler(
      AppHandlerPayload{state, std::move(args.custom_protocols), std::move(deep_link_schemes),
                        std::move(switches), loop_wake}));

  EngineRef<cef_command_line_t> command_line =
      EngineRef<cef_command_line_t>::adopt(cef_command_line_create());
  if (!command_line) {
    sigmo::fatal("cannot create the engine's command line");
  }
  // The process's own arguments are rebuilt into one line so the engine can parse them.
  const EngineString line_text(join_command_line(process_arguments()));
  call_method(command_line.get(), &cef_command_line_t::init_from_string, line_text.get());
  const EngineString type_switch("type");
  const bool subprocess =
      call_method(command_line.get(), &cef_command_line_t::has_switch, type_switch.get()) != 0;

  if (subprocess) {
    run_subprocess(main_args, app_handler, command_line);
  }
  // In the browser process cef_execute_process returns -1; any other answer is fatal.
  if (cef_execute_process(&main_args, app_handler.reference_for_engine(), nullptr) != -1) {
    sigmo::fatal("cannot execute browser process");
  }

  const Paths paths = browser_paths();
  const Settings settings{EngineString(path_text(paths.executable)), EngineString(path_text(cache)),
                          EngineString(path_text(cache / "cef.log")),
                          EngineString(path_text(paths.resources)),
                          EngineString(path_text(paths.resources / "locales"))};
  const cef_settings_t record = settings.record();
  if (cef_initialize(&main_args, &record, app_handler.reference_for_engine(), nullptr) != 1) {
    sigmo::fatal(kInitializeRefused);
  }

  // The thread that calls cef_initialize becomes the UI thread, and run_event_loop asserts it runs
  // there.
  const std::uint64_t ui_thread_id = current_thread_identity();
  EngineRef<cef_task_runner_t> runner =
      EngineRef<cef_task_runner_t>::adopt(cef_task_runner_get_for_current_thread());
  if (!runner) {
    sigmo::fatal("null task runner");
  }
  set_ui_thread_identity(ui_thread_id);
  // From here engine_running and windows_may_open are true, so posted messages, notices and
  // deferred work are accepted.
  set_engine_running(true);

  // The state moves into the handle; the sender copy inside the forwarding callback keeps the
  // channel open.
  UiDispatchHandle handle{std::move(state), ui_thread_id, UiTaskRunnerSlot(std::move(runner))};
  return CefRuntime{std::move(event_sender), std::move(event_receiver), std::move(handle),
                    std::move(loop_wake)};
}

} // namespace runtime
