// Writes a web view's initialization scripts into a served HTML page as the first elements of
// its head, so they run before anything the page loads. Pure: no state, no lock, any thread
// (whichever completes the protocol response).
#pragma once

#include "runtime/cef_impl/script_with_hash.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace runtime {

// The page re-serialized with one plain "script" element per script, in list order, at the
// start of the first head (made at the document's start when there is none). None when the
// body is not UTF-8: it is then served unchanged. Script texts go in unescaped.
std::optional<std::string> inject_init_scripts(std::span<const std::uint8_t> body,
                                               std::span<const ScriptWithHash> scripts);

} // namespace runtime
