// The session-file reader over arbitrary file contents, and the bootstrap script built from what
// it read: the token is the file's text trimmed when the file is UTF-8 and small, else empty, and
// the script's string literal gives back exactly the token.
#include "fuzz_input.h"
#include "scratch_folder.h"

#include "session.h"

#include "lib/text.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using sigmo::fuzz::check;

// SIGMO_GUI_HOME points at the process's scratch folder.
const std::filesystem::path& session_file() {
  static const std::filesystem::path file = [] {
    ::setenv("SIGMO_GUI_HOME", sigmo::fuzz::scratch_folder().c_str(), 1);
    return sigmo::fuzz::scratch_folder() / "gui-session";
  }();
  return file;
}

// The token as a JavaScript reader sees the single-quoted literal: each backslash takes the next
// character as it stands. None when an unescaped quote ends the literal early.
std::optional<std::string> literal_value(std::string_view literal) {
  std::string value;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\'')
      return std::nullopt;
    if (literal[i] == '\\') {
      if (++i == literal.size())
        return std::nullopt;
    }
    value += literal[i];
  }
  return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  std::ofstream(session_file(), std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));

  const std::string token = orbel_sigmo::read_gui_session();
  const bool readable = sigmo::is_valid_utf8(content) && content.size() <= 64 * 1024;
  check(token == (readable ? sigmo::trim_white_space(content) : std::string_view()),
        "the token is the file's trimmed text when it is UTF-8 and small, else empty");

  const std::string script = orbel_sigmo::build_bootstrap_script(token);
  constexpr std::string_view head = "window.__ORBEL_SIGMO__ = { apiBase: 'http://127.0.0.1:9860', "
                                    "session: '";
  constexpr std::string_view tail = "' };";
  check(script.starts_with(head) && script.ends_with(tail), "the script has its fixed frame");
  const auto value = literal_value(
      std::string_view(script).substr(head.size(), script.size() - head.size() - tail.size()));
  check(value && *value == token, "the script's literal gives back exactly the token");
  return 0;
}
