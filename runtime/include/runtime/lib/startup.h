// The runtime's start-up: the engine's environment (main arguments, API version, cache folder,
// switches, application handler), the process's role, and the engine's start in the browser
// process. Main thread, once per process, before any other runtime thread exists.
#pragma once

#include "runtime/lib/cef_runtime.h"

#include "wendra/start_args.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// Starts the engine in the browser process and answers the runtime; the calling thread becomes
// the engine's UI thread. In a sub-process it hands the process to the engine and ends it with
// the engine's result. Every failure on the way is fatal.
CefRuntime init_cef_runtime(wendra::RuntimeStartArgs args);

// Adds `value` to the comma-separated value of the first switch named `name` (leading dashes
// ignored, case kept), unless one of its trimmed pieces equals it already; appends
// ("--" + name, value) when no such switch exists.
void append_switch_value(std::vector<wendra::SwitchEntry>& switches, std::string_view name,
                         std::string_view value);

// The runtime's own switches, after the framework's: media stream, the disabled features, and
// remote debugging when `remote_debugging_port` (the variable's text) asks for it.
void add_fixed_switches(std::vector<wendra::SwitchEntry>& switches,
                        const std::optional<std::string>& remote_debugging_port);

// The process's arguments as one command-line text: joined by spaces, each argument that holds
// white space or quotes (or is empty) quoted, so that it stays one argument.
std::string join_command_line(const std::vector<std::string>& arguments);

} // namespace runtime
