// The browser engine's folder and variables, prepared before anything else at start-up: the
// working directory becomes the executable's folder, CEF_PATH is made to name a folder holding
// the engine's library when one can be found, and the remote-debugging port can be preset.
//
// Everything here runs on the main thread before any other thread exists, since it changes the
// process-wide working directory and environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbel_sigmo {

// Sets the working directory to the executable's folder, then keeps or sets CEF_PATH. When the
// working directory cannot be set it prints "[orbel-desktop] cannot set the CEF working
// directory: " and the reason to standard error and ends the process with exit code 1.
void configure_cef_environment();

// Whether `folder` holds one of the engine's library entries ("libcef.so", "libcef.dll" or
// "Chromium Embedded Framework.framework"). An entry counts when the system reports its
// metadata, following links: a dangling link does not count, a folder of that name does.
bool is_cef_directory(const std::filesystem::path& folder);

// Presets WENDRA_CEF_REMOTE_DEBUGGING_PORT to the port's decimal text when it is absent. A
// present value of any kind, empty or not text, is left untouched.
void default_remote_debugging_port(std::uint16_t port);

// The folders searched for the engine's library, in order, below the executable's folder D:
// D, D/resources/cef, D/../resources/cef, D/../Resources/resources/cef, D/Frameworks,
// D/../Frameworks, then E/resources/cef for each entry E of D/../lib in listing order. ".." is
// kept as written. Unreadable entries are skipped; an unlistable D/../lib adds nothing.
std::vector<std::filesystem::path> cef_candidate_folders(const std::filesystem::path& folder);

// What CEF_PATH should become. `current` is its present value, if any; `executable_folder` is
// asked only when that value is unusable (absent, not UTF-8, or no engine folder). Answers the
// first candidate folder that holds the library, or none to leave CEF_PATH as it is.
std::optional<std::filesystem::path>
choose_cef_path(const std::optional<std::string>& current,
                const std::function<std::optional<std::filesystem::path>()>& executable_folder);

} // namespace orbel_sigmo
