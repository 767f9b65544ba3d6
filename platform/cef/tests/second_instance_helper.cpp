// The second start of the application in the cef_second_instance test: initialises the engine
// on the cache folder given as its first argument, with its real process arguments. Exits 0
// when cef_initialize answered 0 and left a zero ledger.
#include "cef_api/cef_api.h"
#include "cef_sim/control.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <cache folder> [arguments...]\n", argv[0]);
    return 2;
  }
  cef_api_hash(CEF_API_VERSION, 0);
  cef_settings_t settings{};
  settings.size = sizeof settings;
  cef_string_utf8_to_utf16(argv[1], std::strlen(argv[1]), &settings.cache_path);
  cef_main_args_t args{};
  int answer = cef_initialize(&args, &settings, nullptr, nullptr);
  cef_string_utf16_clear(&settings.cache_path);
  cef_sim::Ledger book = cef_sim::ledger();
  if (answer != 0 || !book.zero()) {
    std::fprintf(stderr, "cef_initialize answered %d\n%s", answer, book.describe().c_str());
    return 1;
  }
  return 0;
}
