// A folder of the fuzz process's own under the temporary directory, made on first use and
// removed with its contents when the process exits normally.
#pragma once

#include "fuzz_input.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace sigmo::fuzz {

// The path is never destroyed, so the exit handler can still read it.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path& folder = *[] {
    std::string name = (std::filesystem::temp_directory_path() / "sigmo-fuzz-XXXXXX").string();
    check(::mkdtemp(name.data()) != nullptr, "a scratch folder can be made");
    return new std::filesystem::path(name);
  }();
  static const bool removed_at_exit = std::atexit([] {
                                        std::error_code ignored;
                                        std::filesystem::remove_all(scratch_folder(), ignored);
                                      }) == 0;
  (void)removed_at_exit;
  return folder;
}

} // namespace sigmo::fuzz
