// Starting this installation's local engine when nothing listens on its port, and waiting until
// it answers.
//
// Runs on the main thread during start-up; blocks it for up to about 8 s.
#pragma once

#include "lib/result.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace orbel_sigmo {

inline constexpr std::string_view missing_runtime_message =
    "Sigmo Windows installation is missing its bundled Python runtime or engine";
inline constexpr std::string_view not_healthy_message =
    "sigmo daemon did not become healthy on 127.0.0.1:9860";

// The local engine's files in an installation folder.
struct EngineInstallation {
  std::filesystem::path interpreter;   // <folder>/runtime/python/python.exe
  std::filesystem::path script_folder; // <folder>/binaries
  std::filesystem::path script;        // <folder>/binaries/sigmo_gui_http.py

  static EngineInstallation in(const std::filesystem::path& folder);
};

// Launches the engine of the installation in `folder` and waits, up to 8 s, until a probe finds
// it running. On success the engine is left running on its own and its pid is answered (the
// application never stops it); on failure the launched process has been killed and reaped, and
// its pid file removed where it still names it. An engine that ends by itself during the wait is
// told by its status and, where it gave one, its reason.
sigmo::Result<pid_t, std::string> launch_engine_from(const std::filesystem::path& folder);

// launch_engine_from the running executable's folder.
sigmo::Result<sigmo::Unit, std::string> start_engine();

} // namespace orbel_sigmo
