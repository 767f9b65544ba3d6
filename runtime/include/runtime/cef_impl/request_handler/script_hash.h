// A web view's initialization scripts with their content-security-policy hash sources, made once
// when the web view is created (UI thread) and only read afterwards, on any thread.
#pragma once

#include "runtime/cef_impl/script_with_hash.h"

#include "wendra/webview_attributes.h"

#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The script's bytes with every CR LF and every lone CR made one LF; nothing else changes.
std::string normalize_line_breaks(std::string_view script);

// "'sha256-" + padded standard Base64 of SHA-256 over the normalised script + "'": 53 characters.
std::string csp_hash_source(std::string_view script);

// The script and its flag moved in unchanged, beside its hash source.
ScriptWithHash script_csp_hash(wendra::InitializationScript script);

// One record per script, in the framework's order, duplicates kept.
std::vector<ScriptWithHash> hash_init_scripts(std::vector<wendra::InitializationScript> scripts);

} // namespace runtime
