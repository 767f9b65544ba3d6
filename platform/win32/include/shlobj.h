/* Known-folder lookup. The path it answers is freed with CoTaskMemFree (objbase.h). */
#ifndef SIGMO_WIN32_SHLOBJ_H
#define SIGMO_WIN32_SHLOBJ_H

#include <knownfolders.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KF_FLAG_DEFAULT 0u

HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);

#ifdef __cplusplus
}
#endif

#endif
