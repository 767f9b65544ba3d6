/*
 * Creates a unique folder with mkdtemp and removes it with its contents on destruction. write and
 * make_folder resolve relative names under it and create missing parents.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orbel_sigmo::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "orbel-shell-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so path_ is taken from the modified buffer.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, ignored);
}

fs::path TempFolder::write(const fs::path& name, std::string_view content) const {
  const fs::path full = path_ / name;
  fs::create_directories(full.parent_path());
  // Binary and truncating, so the exact bytes replace any earlier content; tests rewrite the same
  // file this way.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Checked after the write, so a failed open also throws.
  if (!out)
    throw std::runtime_error("cannot write " + full.string());
  return full;
}

fs::path TempFolder::make_folder(const fs::path& name) const {
  const fs::path full = path_ / name;
  fs::create_directories(full);
  return full;
}

} // namespace orbel_sigmo::testing
