// Folders, done for real: the temporary folder and the known folders come from the environment
// (or a test's override), the local application data folder is made private where missing, and
// the known-folder answers are heap strings the caller frees with CoTaskMemFree, which checks
// every pointer against what was handed out.
#include "call.h"
#include "utf16.h"

#include <objbase.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" const KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
extern "C" const KNOWNFOLDERID FOLDERID_Profile = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};

namespace win32_sim::detail {

bool same_folder_id(const KNOWNFOLDERID& a, const KNOWNFOLDERID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

std::optional<KnownFolder> known_folder(const KNOWNFOLDERID& id) {
  if (same_folder_id(id, FOLDERID_LocalAppData)) {
    return KnownFolder::LocalAppData;
  }
  if (same_folder_id(id, FOLDERID_Profile)) {
    return KnownFolder::Profile;
  }
  return std::nullopt;
}

namespace {

namespace fs = std::filesystem;

// Environment variables are read on every call, so a test's setenv takes effect at once.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

bool is_absolute_utf8(const std::string& path) {
  return !path.empty() && path.front() == '/' && utf8_to_utf16(path).has_value();
}

std::u16string temp_folder() {
  auto path = with_model([](ModelState& state) { return state.temp_path; });
  std::string text;
  if (path) {
    text = path->string();
  } else if (auto tmpdir = environment("TMPDIR"); tmpdir && is_absolute_utf8(*tmpdir)) {
    text = *tmpdir;
  } else {
    text = "/tmp/";
  }
  if (text.empty() || text.back() != '/') {
    text.push_back('/');
  }
  // An override that is not UTF-8 cannot be answered; the system default stands in.
  return utf8_to_utf16(text).value_or(u"/tmp/");
}

DWORD copy_temp_folder(DWORD length, LPWSTR buffer) {
  const std::u16string folder = temp_folder();
  const auto needed = static_cast<DWORD>(folder.size() + 1);
  if (length < needed) {
    return needed;
  }
  if (buffer == nullptr) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::copy(folder.begin(), folder.end(), buffer);
  buffer[folder.size()] = u'\0';
  return needed - 1;
}

std::optional<fs::path> profile_from_environment() {
  if (auto home = environment("HOME"); home && !home->empty()) {
    return fs::path(*home);
  }
  // The password database's home of the real user, as a login shell would set HOME.
  passwd entry{};
  passwd* result = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
      result == nullptr || entry.pw_dir == nullptr) {
    return std::nullopt;
  }
  return fs::path(entry.pw_dir);
}

// Makes the components of `path` that do not exist, each private to the user (0700, as the XDG
// base-directory rules ask), and leaves the mode of those that do. 0 or the errno of the failure.
int make_missing_folders(const fs::path& path) {
  fs::path partial;
  for (const fs::path& component : path) {
    partial /= component;
    struct stat status {};
    if (::lstat(partial.c_str(), &status) == 0) {
      continue;
    }
    if (errno != ENOENT) {
      return errno;
    }
    // Another process may make it in between: that is as good.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
  }
  std::error_code error;
  return fs::is_directory(path, error) ? 0 : ENOTDIR;
}

HRESULT answer_for_errno(int error) {
  const bool denied = error == EACCES || error == EPERM || error == EROFS;
  return HRESULT_FROM_WIN32(denied ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
}

struct FolderAnswer {
  HRESULT result = S_OK;
  std::u16string path;
};

FolderAnswer answer_path(const fs::path& path) {
  auto text = utf8_to_utf16(path.string());
  if (!text) {
    return {HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), {}};
  }
  return {S_OK, std::move(*text)};
}

// The local application data folder is part of every profile on the system modelled, so it is
// made where missing: $XDG_DATA_HOME where that is absolute, else (unset, relative, or where it
// cannot be made) the home's .local/share, only inside a home that exists: a home is not made
// here. The answer fails only where neither can be made.
FolderAnswer local_app_data_from_environment() {
  std::vector<fs::path> candidates;
  if (auto data_home = environment("XDG_DATA_HOME"); data_home && data_home->starts_with('/')) {
    candidates.emplace_back(*data_home);
  }
  std::error_code error;
  if (auto profile = profile_from_environment(); profile && fs::is_directory(*profile, error)) {
    candidates.push_back(*profile / ".local" / "share");
  }
  FolderAnswer failure{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {}};
  for (const fs::path& candidate : candidates) {
    FolderAnswer answer = answer_path(candidate);
    if (SUCCEEDED(answer.result)) {
      const int made = make_missing_folders(candidate);
      if (made == 0) {
        return answer;
      }
      answer = {answer_for_errno(made), {}};
    }
    failure = std::move(answer);
  }
  return failure;
}

// Any other folder from the environment must exist.
FolderAnswer profile_from_environment_answer() {
  const auto profile = profile_from_environment();
  if (!profile) {
    return {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {}};
  }
  FolderAnswer answer = answer_path(*profile);
  std::error_code error;
  if (SUCCEEDED(answer.result) && !fs::is_directory(*profile, error)) {
    return {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {}};
  }
  return answer;
}

FolderAnswer resolve_folder(KnownFolder folder) {
  const auto override_path = with_model([folder](ModelState& state) {
    auto found = state.known_folders.find(folder);
    return found == state.known_folders.end()
               ? std::nullopt
               : std::optional<std::optional<fs::path>>(found->second);
  });
  // An override is the answer as given.
  if (override_path) {
    if (!*override_path) {
      return {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {}};
    }
    return answer_path(**override_path);
  }
  return folder == KnownFolder::LocalAppData ? local_app_data_from_environment()
                                             : profile_from_environment_answer();
}

// A NUL-terminated copy owned by the caller until CoTaskMemFree.
PWSTR hand_out(const std::u16string& text) {
  auto* copy = new (std::nothrow) char16_t[text.size() + 1];
  if (copy == nullptr) {
    return nullptr;
  }
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = u'\0';
  try {
    with_model([copy](ModelState& state) { state.task_memory.insert(copy); });
  } catch (const std::bad_alloc&) {
    delete[] copy;
    return nullptr;
  }
  return copy;
}

} // namespace
} // namespace win32_sim::detail

using namespace win32_sim::detail;
using win32_sim::Api;

extern "C" DWORD GetTempPath2W(DWORD length, LPWSTR buffer) {
  return logged_call<DWORD>(Api::GetTempPath2W, nullptr, args_of(length, buffer),
                            [&] { return copy_temp_folder(length, buffer); });
}

extern "C" DWORD GetTempPathW(DWORD length, LPWSTR buffer) {
  return logged_call<DWORD>(Api::GetTempPathW, nullptr, args_of(length, buffer),
                            [&] { return copy_temp_folder(length, buffer); });
}

extern "C" HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token,
                                        PWSTR* path) {
  if (path != nullptr) {
    *path = nullptr; // also when an injected failure answers
  }
  return logged_call<HRESULT>(
      Api::SHGetKnownFolderPath, nullptr, args_of(&id, flags, token, path), [&]() -> HRESULT {
        const auto folder = known_folder(id);
        if (path == nullptr || flags != KF_FLAG_DEFAULT || token != nullptr || !folder) {
          return E_INVALIDARG;
        }
        const FolderAnswer answer = resolve_folder(*folder);
        if (FAILED(answer.result)) {
          return answer.result;
        }
        *path = hand_out(answer.path);
        return *path == nullptr ? E_OUTOFMEMORY : S_OK;
      });
}

extern "C" void CoTaskMemFree(LPVOID memory) {
  const bool handed_out = memory == nullptr || with_model([memory](ModelState& state) {
                            return state.task_memory.erase(memory) == 1;
                          });
  record_call(Api::CoTaskMemFree, nullptr, args_of(memory), 0);
  if (!handed_out) {
    // A double free is a bug to find, not to survive.
    std::fprintf(stderr,
                 "CoTaskMemFree: %p was not handed out by SHGetKnownFolderPath or was "
                 "freed already\n",
                 memory);
    std::abort();
  }
  delete[] static_cast<char16_t*>(memory);
}
