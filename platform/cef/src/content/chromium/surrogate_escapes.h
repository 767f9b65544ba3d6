// Chromium writes a string that is not valid UTF-16 (a page's lone surrogate, or bytes that are
// not UTF-8 read as such) into its messages as an unpaired surrogate escape ("\ud800"). A strict
// JSON reader refuses that escape, and with it the whole message; the backend reads it as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace cef_engine {

// `text` with every unpaired surrogate escape ("\ud800" to "\udfff" not in a high-low pair)
// rewritten as "\ufffd"; paired escapes and every other byte stay as they are, and so does the
// length. An escaped backslash ("\\ud800") is no escape of a surrogate. Answers `text` itself
// when it holds no unpaired escape (the common case: no copy), else the rewritten text, which
// `rewritten` keeps. Looks at each backslash once; any thread.
std::string_view with_unpaired_surrogates_replaced(std::string_view text, std::string& rewritten);

} // namespace cef_engine
