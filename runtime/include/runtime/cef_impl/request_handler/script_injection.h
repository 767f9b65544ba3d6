// Writes a web view's initialization scripts into a served HTML page as the first elements of
// its head, so they run before anything the page loads. The page's own bytes are kept as they
// are: the scripts go in at the one place where the browser's parse makes them the head's first
// children, found by reading only the document's start (lib/html_prefix.h), so the browser reads
// the rest of the page exactly as its author wrote it, in the encoding it was written in. Pure:
// no state, no lock, any thread (whichever completes the protocol response).
#pragma once

#include "runtime/cef_impl/script_with_hash.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace runtime {

// The page with "<script>" + text + "</script>" per script, in list order, inserted at one
// offset; script texts go in unchanged. None when the body stays as it is: there is no script to
// insert, or the page's encoding (by its name in the Encoding Standard) would not read the
// scripts as written there and every later byte as before (see the two functions below).
std::optional<std::vector<std::uint8_t>>
inject_init_scripts(std::span<const std::uint8_t> body, std::span<const ScriptWithHash> scripts,
                    std::string_view encoding);

// Whether the scripts read as written in a page in this encoding: in UTF-8 any script; in any
// other only ASCII ones, since a script's hash is of its UTF-8 bytes and a multi-byte encoding
// could read the character after non-ASCII text as part of it; in ISO-2022-JP also without an
// escape, SO or SI, which would shift the decoder.
bool scripts_read_as_written(std::string_view encoding, std::span<const ScriptWithHash> scripts);

// Whether scripts written after `before` (the page up to the insertion offset, which ends on a
// token boundary after an ASCII byte) leave the bytes after them read as they were. UTF-8 and the
// encodings that read ASCII bytes as ASCII from any point where the last byte was ASCII do:
// single-byte ones, GBK, gb18030, Big5, EUC-JP, EUC-KR, Shift_JIS and x-user-defined. UTF-16
// and "replacement" never do; ISO-2022-JP does only while no escape came before the offset,
// since an escape changes how every later byte reads.
bool encoding_takes_scripts(std::string_view encoding, std::string_view before);

} // namespace runtime
