/* Task memory: frees what the layer allocated for its callers. */
#ifndef SIGMO_WIN32_OBJBASE_H
#define SIGMO_WIN32_OBJBASE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

void WINAPI CoTaskMemFree(LPVOID memory);

#ifdef __cplusplus
}
#endif

#endif
