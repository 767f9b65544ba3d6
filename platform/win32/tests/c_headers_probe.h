/* The C probe's entry points, for the C++ test that drives it. */
#ifndef SIGMO_WIN32_TESTS_C_HEADERS_PROBE_H
#define SIGMO_WIN32_TESTS_C_HEADERS_PROBE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

HRESULT c_probe_profile_folder(WCHAR* first_unit);
LRESULT c_probe_call_procedure(HWND window);
int c_probe_dpi(HWND window);

#ifdef __cplusplus
}
#endif

#endif
