/*
 * Prepares the browser engine's environment at start-up. configure_cef_environment first makes the
 * executable's folder the working directory and ends the process if it cannot. It then lets
 * choose_cef_path decide whether CEF_PATH must be set. choose_cef_path keeps a usable present
 * value; otherwise it walks cef_candidate_folders in order and answers the first folder that
 * is_cef_directory accepts. File-system failures while probing or listing are reported through
 * error_code overloads rather than raised, so they only shorten or narrow the search.
 */
#include "cef_environment.h"

#include "environment.h"
#include "executable_path.h"

#include "lib/text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace orbel_sigmo {

namespace fs = std::filesystem;

namespace {

constexpr const char* cef_path_variable = "CEF_PATH";
constexpr const char* remote_debugging_variable = "WENDRA_CEF_REMOTE_DEBUGGING_PORT";

// Any one of these entries is enough for a folder to count. They are the library's names on Linux,
// Windows and macOS respectively.
constexpr std::array<std::string_view, 3> cef_library_entries = {
    "libcef.so", "libcef.dll", "Chromium Embedded Framework.framework"};

// An error from current_executable_path passes through SIGMO_TRY unchanged. A path for which
// parent_folder answers none gets its own message.
sigmo::Result<fs::path, std::string> executable_folder_for_cef() {
  const fs::path executable = SIGMO_TRY(current_executable_path());
  auto folder = parent_folder(executable);
  if (!folder)
    return sigmo::Err{std::string("CEF executable has no parent directory")};
  return *std::move(folder);
}

sigmo::Result<sigmo::Unit, std::string> enter_executable_folder() {
  const fs::path folder = SIGMO_TRY(executable_folder_for_cef());
  std::error_code error;
  // The error_code overload reports failure instead of throwing, so its reason can reach
  // configure_cef_environment's message.
  fs::current_path(folder, error);
  if (error)
    return sigmo::Err{error.message()};
  return sigmo::Unit{};
}

bool is_usable_cef_path(const std::optional<std::string>& value) {
  return value && sigmo::is_valid_utf8(*value) && is_cef_directory(fs::path(*value));
}

void append_lib_entries(const fs::path& lib_folder, std::vector<fs::path>& candidates) {
  std::error_code error;
  // An unlistable folder, including a missing ../lib, adds no candidates.
  fs::directory_iterator entries(lib_folder, error);
  if (error)
    return;
  // An entry the listing cannot produce ends the group: the listing cannot be resumed past it.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error)
      return;
    // Every entry is added, whether or not it is a directory. is_cef_directory later rejects any
    // entry that holds no library.
    candidates.push_back(entries->path() / "resources" / "cef");
  }
}

} // namespace

void configure_cef_environment() {
  // This comes before CEF_PATH is chosen. Without it the process does not go on, so a failure
  // exits with code 1.
  auto entered = enter_executable_folder();
  if (!entered) {
    std::fprintf(stderr, "[orbel-desktop] cannot set the CEF working directory: %s\n",
                 entered.error().c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  // The executable folder is computed only if choose_cef_path asks for it. Its error becomes none,
  // which leaves CEF_PATH alone.
  auto chosen = choose_cef_path(environment_value(cef_path_variable), []() {
    auto folder = executable_folder_for_cef();
    return folder ? std::optional<fs::path>(*std::move(folder)) : std::nullopt;
  });
  // None means either that the present value is usable or that no candidate holds the library. In
  // both cases CEF_PATH is not touched.
  if (chosen)
    set_environment_value(cef_path_variable, chosen->string());
}

bool is_cef_directory(const fs::path& folder) {
  for (std::string_view entry : cef_library_entries) {
    std::error_code error;
    // fs::status follows links. With an error code, a missing or unreadable entry reads as not
    // found instead of throwing.
    if (fs::exists(fs::status(folder / entry, error)))
      return true;
  }
  return false;
}

void default_remote_debugging_port(std::uint16_t port) {
  // Only an absent variable counts. Any present value, even an empty one, is kept.
  if (!environment_value(remote_debugging_variable))
    set_environment_value(remote_debugging_variable, std::to_string(port));
}

std::vector<fs::path> cef_candidate_folders(const fs::path& folder) {
  // The order sets precedence: a library beside the executable wins over the resources, Frameworks
  // and lib layouts.
  std::vector<fs::path> candidates = {
      folder,
      folder / "resources" / "cef",
      folder / ".." / "resources" / "cef",
      folder / ".." / "Resources" / "resources" / "cef",
      folder / "Frameworks",
      folder / ".." / "Frameworks",
  };
  append_lib_entries(folder / ".." / "lib", candidates);
  return candidates;
}

std::optional<fs::path>
choose_cef_path(const std::optional<std::string>& current,
                const std::function<std::optional<fs::path>()>& executable_folder) {
  // A usable value needs no replacement, so executable_folder is never called in that case.
  if (is_usable_cef_path(current))
    return std::nullopt;
  const auto folder = executable_folder();
  if (!folder)
    return std::nullopt;
  // For an executable in /opt/app/bin, /opt/app/bin is tried first, then
  // /opt/app/bin/resources/cef, and so on. The first folder holding, say, libcef.so is answered.
  for (const fs::path& candidate : cef_candidate_folders(*folder)) {
    if (is_cef_directory(candidate))
      return candidate;
  }
  return std::nullopt;
}

} // namespace orbel_sigmo
