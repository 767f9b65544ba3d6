// The session token that ties the page and the start-up probe to this installation's local
// engine, the bootstrap script that hands the page the engine's address and the token, and the
// engine's pid file beside the token.
//
// Nothing here keeps state: every read goes to the file again, so a token the engine rewrites
// is seen at once. Safe on any thread, several at once, while nobody changes the environment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbel_sigmo {

inline constexpr std::string_view local_engine_address = "http://127.0.0.1:9860";

// The file holding the token: "gui-session" in SIGMO_GUI_HOME when that variable is present
// (its value taken unchanged; empty means the working directory), else in ".orbel-sigmo" of the
// user's profile folder. None when the profile folder cannot be obtained.
std::optional<std::filesystem::path> gui_session_file();

// The session file's text without Unicode White_Space at either end; empty when the file is
// missing, unreadable, a symbolic link or not UTF-8. Empty means no token.
std::string read_gui_session();

// Removes the local engine's pid file, "sigmo-engine.pid" beside the session file, when it
// names `pid`: what the engine does itself when it stops on a signal, for an engine the
// application killed. A file naming another engine, or that is not a regular file, stays.
void remove_engine_pid_file(pid_t pid);

// "window.__ORBEL_SIGMO__ = { apiBase: '<address>', session: '<token>' };" with every backslash
// of the token doubled and then every single quote preceded by a backslash. Nothing else is
// escaped: a token with a line break yields a script that does not parse.
std::string build_bootstrap_script(std::string_view token);

} // namespace orbel_sigmo
