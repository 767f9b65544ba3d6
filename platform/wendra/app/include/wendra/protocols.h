// The framework's two custom protocols: "wendra" serves the embedded assets, "ipc" carries page
// commands. Each handler runs on the runtime's per-request worker threads, several at once;
// what they share is immutable or called as the page-command handler's contract allows.
#pragma once

#include "wendra/assets.h"
#include "wendra/page_command.h"
#include "wendra/permissions.h"
#include "wendra/protocol.h"

#include <cstddef>
#include <memory>

namespace wendra {

inline constexpr std::size_t max_command_body = 1024 * 1024;
inline constexpr std::size_t max_command_name = 256;
inline constexpr int max_command_json_depth = 64;

// GET and HEAD of the asset keyed by the request's percent-decoded path ("/" means
// "/index.html"), typed by extension.
ProtocolHandler asset_protocol(AssetStore assets);

// POST of a page command from the application's own origin: checks origin, method, media type,
// size, name, JSON and permissions, then hands the call to `handler` and answers exactly once.
ProtocolHandler command_protocol(std::shared_ptr<const PermissionTable> permissions,
                                 std::shared_ptr<const PageCommandHandler> handler);

} // namespace wendra
