// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the owner's scope.
#pragma once

#include <filesystem>
#include <string_view>

namespace orbel_sigmo::testing {

class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to the relative path `name`, creating the folders on the way; answers the
  // full path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view content) const;
  // Creates the relative folder `name` with its parents; answers the full path.
  std::filesystem::path make_folder(const std::filesystem::path& name) const;

private:
  std::filesystem::path path_;
};

} // namespace orbel_sigmo::testing
