#include "runtime/lib/cache_folder.h"

#include "runtime/cef_webview/windows.h"

#include "lib/fatal.h"
#include "lib/text.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

struct LocalAppData {
  HRESULT result = S_OK;
  std::optional<fs::path> folder;
};

LocalAppData local_app_data() {
  PWSTR path = nullptr;
  LocalAppData answer;
  answer.result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  if (SUCCEEDED(answer.result) && path != nullptr) {
    answer.folder = fs::path(sigmo::utf16_to_utf8_lossy(path));
  }
  CoTaskMemFree(path);
  return answer;
}

// GetTempPath2W where the system has it (looked up at run time), else GetTempPathW.
fs::path temporary_folder() {
  using TempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
  TempPathFn get_temp_path = &GetTempPathW;
  if (FARPROC found = get_function("kernel32.dll", "GetTempPath2W\0"sv); found != nullptr) {
    get_temp_path = reinterpret_cast<TempPathFn>(reinterpret_cast<void*>(found));
  }
  constexpr std::size_t kPathLimit = 261; // the system's path limit with its terminator
  std::u16string buffer(kPathLimit, u'\0');
  DWORD length = get_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length >= buffer.size()) {
    buffer.assign(length + 1, u'\0');
    length = get_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  buffer.resize(length < buffer.size() ? length : 0);
  return fs::path(sigmo::utf16_to_utf8_lossy(buffer));
}

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Why `folder` cannot hold the cache, or nothing once it is a folder of the user's own that only
// the user can enter. A folder of the user's own that was open to others (an older start made it
// 0755) is closed; it is checked and closed through one descriptor, so a name swapped in between
// is not what gets closed. Once closed, nobody else can place or swap a name inside it.
std::optional<std::string> make_private(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return "it cannot be made: " + std::string(std::strerror(errno));
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat link {};
    if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return std::string("it is a symbolic link");
    }
    return error == ENOTDIR ? std::string("it is not a folder")
                            : "it cannot be opened: " + std::string(std::strerror(error));
  }
  std::optional<std::string> refusal;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    refusal = "it cannot be examined: " + std::string(std::strerror(errno));
  } else if (status.st_uid != ::geteuid()) {
    refusal = "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  } else if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    refusal = "it cannot be closed to other users: " + std::string(std::strerror(errno));
  }
  ::close(fd);
  return refusal;
}

struct Refusal {
  fs::path path;
  std::string reason;
};

// The first entry of the closed folder `folder` that is not a file or folder of the user's own:
// a link there would lead the engine's log, lock or profile to wherever another user pointed
// it, and another user's folder could be filled behind the engine's back. Looked at without
// following links.
std::optional<Refusal> foreign_entry(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
       entries.increment(error)) {
    const fs::path& entry = entries->path();
    struct stat status {};
    if (::lstat(entry.c_str(), &status) != 0) {
      return Refusal{entry, "it cannot be examined: " + std::string(std::strerror(errno))};
    }
    if (S_ISLNK(status.st_mode)) {
      return Refusal{entry, "it is a symbolic link"};
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
      return Refusal{entry, "it is not a file or a folder"};
    }
    if (status.st_uid != ::geteuid()) {
      return Refusal{entry,
                     "it belongs to another user (uid " + std::to_string(status.st_uid) + ")"};
    }
  }
  if (error) {
    return Refusal{folder, "it cannot be listed: " + error.message()};
  }
  return std::nullopt;
}

[[noreturn]] void refuse(const Refusal& refusal, const std::string& context) {
  sigmo::fatal("cannot keep the engine's cache in " + sigmo::utf8_lossy(refusal.path.native()) +
               ": " + refusal.reason + context);
}

// On the system modelled the temporary folder is the user's own; here every user shares it, and
// whoever made "<temporary folder>/<app>" first would own every later user's profile. The folder
// is closed before its "cef" is looked at, and "cef" before its entries, so that what is checked
// stays as checked.
fs::path private_fallback(std::string_view app_identifier, HRESULT why_no_app_data) {
  const fs::path temporary = temporary_folder();
  const std::string context = " (the local application data folder is unavailable: HRESULT " +
                              hresult_text(why_no_app_data) + ")";
  if (temporary.empty() || !temporary.is_absolute()) {
    sigmo::fatal("cannot keep the engine's cache: there is no temporary folder" + context);
  }
  const fs::path root = temporary / fs::path(app_identifier);
  const fs::path folder = root / "cef";
  for (const fs::path& made : {root, folder}) {
    if (auto refusal = make_private(made)) {
      refuse({made, *refusal}, context);
    }
  }
  if (auto refusal = foreign_entry(folder)) {
    refuse(*refusal, context);
  }
  return folder;
}

} // namespace

fs::path cache_folder(std::string_view app_identifier) {
  const LocalAppData app_data = local_app_data();
  if (!app_data.folder) {
    return private_fallback(app_identifier, app_data.result);
  }
  const fs::path folder = *app_data.folder / fs::path(app_identifier) / "cef";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

} // namespace runtime
