#include "session.h"

#include "environment.h"

#include "lib/text.h"

#include <objbase.h>
#include <shlobj.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orbel_sigmo {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> profile_folder() {
  PWSTR raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &raw);
  std::optional<std::string> folder;
  if (SUCCEEDED(result) && raw != nullptr) {
    auto text = sigmo::utf16_to_utf8(std::u16string_view(raw));
    if (text)
      folder = *std::move(text);
  }
  CoTaskMemFree(raw); // also after a failure, as the call's contract asks
  if (!folder)
    return std::nullopt;
  return fs::path(*folder);
}

// A token file is small; anything larger is not one.
constexpr std::size_t max_session_file_size = 64 * 1024;

// The whole file, or none when it cannot be opened or read to its end, is not a regular file
// (a FIFO would block the start-up) or is larger than a token file can be. A symbolic link as
// the file itself is not followed: the engine refuses to reuse such a session file, so a token
// reached through one is not this installation's.
std::optional<std::string> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0)
      break;
    if (count < 0 && errno == EINTR)
      continue;
    // The size is checked while reading, as the file can grow after fstat.
    if (count < 0 || content.size() + static_cast<std::size_t>(count) > max_session_file_size) {
      ::close(fd);
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return content;
}

} // namespace

std::optional<fs::path> gui_session_file() {
  if (auto home = environment_value("SIGMO_GUI_HOME"))
    return fs::path(*home) / "gui-session";
  auto profile = profile_folder();
  if (!profile)
    return std::nullopt;
  return *profile / ".orbel-sigmo" / "gui-session";
}

std::string read_gui_session() {
  const auto file = gui_session_file();
  if (!file)
    return {};
  const auto content = read_whole_file(*file);
  if (!content || !sigmo::is_valid_utf8(*content))
    return {};
  return std::string(sigmo::trim_white_space(*content));
}

void remove_engine_pid_file(pid_t pid) {
  const auto session_file = gui_session_file();
  if (!session_file)
    return;
  const fs::path pid_file = session_file->parent_path() / "sigmo-engine.pid";
  const auto content = read_whole_file(pid_file);
  if (content && sigmo::trim_white_space(*content) == std::to_string(pid))
    ::unlink(pid_file.c_str());
}

std::string build_bootstrap_script(std::string_view token) {
  std::string escaped;
  escaped.reserve(token.size());
  // One pass does both steps: a backslash of the token becomes two, a quote gets one.
  for (char c : token) {
    if (c == '\\' || c == '\'')
      escaped.push_back('\\');
    escaped.push_back(c);
  }
  std::string script = "window.__ORBEL_SIGMO__ = { apiBase: '";
  script += local_engine_address;
  script += "', session: '";
  script += escaped;
  script += "' };";
  return script;
}

} // namespace orbel_sigmo
