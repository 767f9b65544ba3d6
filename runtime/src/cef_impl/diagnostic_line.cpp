#include "runtime/cef_impl/diagnostic_line.h"

#include <cstdio>
#include <string>

namespace runtime {

void write_diagnostic_line(std::string_view event) {
  std::string line = "[wendra-cef] ";
  line.append(event);
  line.push_back('\n');
  // Standard error is unbuffered: one fwrite is one write.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace runtime
