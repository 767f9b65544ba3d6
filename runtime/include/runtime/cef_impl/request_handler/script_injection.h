// Writes a web view's initialization scripts into a served HTML page as the first elements of
// its head, so they run before anything the page loads. The page's own bytes are kept as they
// are: the scripts go in at the one place where the browser's parse makes them the head's first
// children, found by reading only the document's start (lib/html_prefix.h), so the browser reads
// the rest of the page exactly as its author wrote it. Pure: no state, no lock, any thread
// (whichever completes the protocol response).
#pragma once

#include "runtime/cef_impl/script_with_hash.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace runtime {

// The page with "<script>" + text + "</script>" per script, in list order, inserted at one
// offset; script texts go in unchanged. None when the body stays as it is: it is not UTF-8
// (then it is served without scripts), or there is no script to insert.
std::optional<std::vector<std::uint8_t>>
inject_init_scripts(std::span<const std::uint8_t> body, std::span<const ScriptWithHash> scripts);

} // namespace runtime
