/*
 * Resolves the running executable through /proc/self/exe and finds the folder that holds a path.
 */
#include "executable_path.h"

#include <system_error>

namespace orbel_sigmo {

namespace fs = std::filesystem;

sigmo::Result<fs::path, std::string> current_executable_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error)
    return sigmo::Err{error.message()};
  return path;
}

std::optional<fs::path> parent_folder(const fs::path& path) {
  // A root such as "/" has no relative part; a bare name such as "sigmo" has an empty parent.
  if (!path.has_relative_path())
    return std::nullopt;
  fs::path parent = path.parent_path();
  if (parent.empty())
    return std::nullopt;
  return parent;
}

} // namespace orbel_sigmo
