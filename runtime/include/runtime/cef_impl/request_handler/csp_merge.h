// Adds a web view's initialization-script hashes to a served content-security policy, so the
// policy admits the scripts written into the page. Pure: no state, no lock, any thread.
#pragma once

#include "runtime/cef_impl/script_with_hash.h"

#include <span>
#include <string>
#include <vector>

namespace runtime {

// The hash sources of the scripts, in list order, duplicates kept.
std::vector<std::string> collect_script_hashes(std::span<const ScriptWithHash> scripts);

// The policy with every hash source appended to "script-src" (made with "'self'" when absent).
// Without scripts the text comes back byte for byte. Otherwise the policy is re-rendered:
// directives in their first order of appearance, a repeated directive keeping the sources of
// its last occurrence, "; " between directives and single spaces inside them.
std::string add_script_hashes_to_csp(std::string policy, std::span<const ScriptWithHash> scripts);

} // namespace runtime
