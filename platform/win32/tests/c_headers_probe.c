/* A C11 user of the headers: it must compile with -std=c11 -Wall -Wextra -Werror -pedantic, and
 * its calls must reach the same functions a C++ caller reaches (REFKNOWNFOLDERID is a pointer
 * here and a reference in C++). */
#include <dwmapi.h>
#include <objbase.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <windows.h>

#include "c_headers_probe.h"

#include <stddef.h>

_Static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WCHAR) == 2, "widths");
_Static_assert(sizeof(LONG_PTR) == sizeof(void*) && sizeof(POINT) == 8 && sizeof(RECT) == 16,
               "widths");
_Static_assert(sizeof(GUID) == 16, "GUID layout");

static LRESULT CALLBACK answer_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  (void)window;
  return (LRESULT)(message + wparam) + lparam;
}

HRESULT c_probe_profile_folder(WCHAR* first_unit) {
  PWSTR path = NULL;
  const HRESULT result = SHGetKnownFolderPath(&FOLDERID_Profile, KF_FLAG_DEFAULT, NULL, &path);
  *first_unit = path != NULL ? path[0] : 0;
  CoTaskMemFree(path);
  return result;
}

LRESULT c_probe_call_procedure(HWND window) {
  const WNDPROC procedure = answer_message;
  return CallWindowProcW(procedure, window, WM_NCLBUTTONDOWN, HTCAPTION, 1000);
}

int c_probe_dpi(HWND window) {
  const HMODULE user32 = LoadLibraryW(u"user32");
  FARPROC address = GetProcAddress(user32, "GetDpiForWindow");
  if (address == NULL) {
    return -1;
  }
  /* Through void (*)(void), as any caller must to please -Wcast-function-type. */
  UINT (*get_dpi)(HWND) = (UINT(*)(HWND))(void (*)(void))address;
  return (int)get_dpi(window);
}
