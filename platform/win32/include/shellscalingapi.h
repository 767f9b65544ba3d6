/* Per-monitor DPI. */
#ifndef SIGMO_WIN32_SHELLSCALINGAPI_H
#define SIGMO_WIN32_SHELLSCALINGAPI_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The values are Windows' own, and MDT_DEFAULT is the same value as MDT_EFFECTIVE_DPI. */
typedef enum MONITOR_DPI_TYPE {
  MDT_EFFECTIVE_DPI = 0,
  MDT_ANGULAR_DPI = 1,
  MDT_RAW_DPI = 2,
  MDT_DEFAULT = MDT_EFFECTIVE_DPI
} MONITOR_DPI_TYPE;

/* Answers an HRESULT: an injected failure or an out-of-memory failure returns the code itself. */
HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE kind, UINT* dpi_x, UINT* dpi_y);

#ifdef __cplusplus
}
#endif

#endif
