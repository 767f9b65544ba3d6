// Where the running executable lives. Start-up derives the working directory, the engine
// library search and the local engine's installation from its folder.
#pragma once

#include "lib/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace orbel_sigmo {

// The full path of the running executable (the target of /proc/self/exe). The error is the
// system's description of why it cannot be read.
sigmo::Result<std::filesystem::path, std::string> current_executable_path();

// The folder holding `path`, or none for a path that has no parent (a root or a bare name).
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

} // namespace orbel_sigmo
