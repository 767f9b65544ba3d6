// The runtime's renderer and DevTools diagnostics: one line on standard error per event,
// "[wendra-cef] " followed by the event phrase and its name=value fields.
//
// Any thread. Each line goes out in one write, so lines of different threads never interleave.
#pragma once

#include <string_view>

namespace runtime {

// Writes "[wendra-cef] ", `event`, and a line end.
void write_diagnostic_line(std::string_view event);

} // namespace runtime
