/* Window-manager attributes: the dark title bar. */
#ifndef SIGMO_WIN32_DWMAPI_H
#define SIGMO_WIN32_DWMAPI_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Attribute id for DwmSetWindowAttribute; each window keeps its attributes in dwm_attributes under
   this DWORD. */
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20u

/* Answers an HRESULT, so an injected failure comes back as the answer, not as last error. */
HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size);

#ifdef __cplusplus
}
#endif

#endif
