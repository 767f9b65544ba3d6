/*
 * Thin wrappers over getenv and setenv: an absent variable is told apart from an empty one, and a
 * refused set ends the process with the errno text.
 */
#include "environment.h"

#include "lib/fatal.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace orbel_sigmo {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

void set_environment_value(const char* name, const std::string& value) {
  if (setenv(name, value.c_str(), 1) != 0) {
    const std::string reason = std::generic_category().message(errno);
    sigmo::fatal("cannot set the environment variable " + std::string(name) + " to \"" + value +
                 "\": " + reason);
  }
}

} // namespace orbel_sigmo
