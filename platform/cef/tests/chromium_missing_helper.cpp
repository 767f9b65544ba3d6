// An application that never uses test control: cef_initialize on the content backend the
// environment picks, then "initialized" on standard output and a clean end.
#include "cef_api/cef_api.h"

#include <cstdio>

int main() {
  cef_api_hash(CEF_API_VERSION, 0);
  cef_main_args_t args{};
  cef_settings_t settings{};
  settings.size = sizeof settings;
  settings.no_sandbox = 1;
  if (cef_initialize(&args, &settings, nullptr, nullptr) != 1) {
    return 2;
  }
  std::puts("initialized");
  cef_shutdown();
  return 0;
}
