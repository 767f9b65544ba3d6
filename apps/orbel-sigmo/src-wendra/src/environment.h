// Process environment access for start-up. Variables are read as raw bytes; nothing here checks
// that a value is text.
//
// Setting runs on the main thread before any other thread exists (the C library's environment is
// not safe to change while another thread reads it); reading is safe on any thread as long as
// nobody sets.
#pragma once

#include <optional>
#include <string>

namespace orbel_sigmo {

// The variable's value when it is present (possibly empty), else none.
std::optional<std::string> environment_value(const char* name);

// Sets the variable, replacing any value. A refusal by the system is fatal: it names the
// variable, the value and the reason.
void set_environment_value(const char* name, const std::string& value);

} // namespace orbel_sigmo
