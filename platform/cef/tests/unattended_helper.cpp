// An application that never uses test control and frees one string list twice: the
// cef_whole_process test reads what the engine wrote to standard error.
#include "cef_api/cef_api.h"

int main() {
  cef_api_hash(CEF_API_VERSION, 0);
  cef_string_list_t list = cef_string_list_alloc();
  cef_string_list_free(list);
  cef_string_list_free(list);
  return 0;
}
