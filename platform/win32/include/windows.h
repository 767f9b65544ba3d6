/* Windows calls used by the runtime, on Linux: types, constants and functions, served by the
 * in-memory model of the win32 library. Linux is LP64 and Windows LLP64, so every width below
 * is spelled with a fixed-size type. Valid C11 and C++20. */
#ifndef SIGMO_WIN32_WINDOWS_H
#define SIGMO_WIN32_WINDOWS_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#define CALLBACK

/* BOOL is a plain int, so code should test against zero rather than compare with TRUE. */
#define TRUE 1
#define FALSE 0

/* On LP64 Linux a long is 64 bits, so the 32-bit Windows types are spelled int32_t and uint32_t
   instead. */
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int32_t HRESULT;
/* Pointer-width integers follow intptr_t and are 64 bits here, as on 64-bit Windows. */
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
/* WPARAM is unsigned while LPARAM and LRESULT are signed; all three can carry a pointer. */
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

/* char16_t keeps WCHAR at 16 bits; wchar_t would be 32 bits on Linux. */
typedef char16_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;

typedef void* HANDLE;
/* Each handle kind points to its own never-defined struct, so the compiler tells them apart. */
typedef struct SigmoWin32Window* HWND;
typedef struct SigmoWin32Instance* HINSTANCE;
/* HMODULE is the same type as HINSTANCE, so the two mix freely. */
typedef HINSTANCE HMODULE;
typedef struct SigmoWin32Menu* HMENU;
typedef struct SigmoWin32Monitor* HMONITOR;
typedef struct SigmoWin32DeviceContext* HDC;

/* GetProcAddress answers this generic type; the caller casts it to the procedure's real signature
   before calling it. */
typedef INT_PTR(WINAPI* FARPROC)();
/* create_window installs DefWindowProcW when a spec gives no procedure. */
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct POINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;

/* The standard 16-byte GUID layout. */
typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;

typedef GUID KNOWNFOLDERID;
#ifdef __cplusplus
/* In C++ a known-folder id is passed as FOLDERID_Profile, and in C as &FOLDERID_Profile. */
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;
#else
typedef const KNOWNFOLDERID* REFKNOWNFOLDERID;
#endif

/* Messages and hit tests */
#define WM_NCLBUTTONDOWN 0x00A1u
/* The hit-test code carried in the wparam of WM_NCLBUTTONDOWN. */
#define HTCAPTION 2

/* Window-long indices */
#define GWLP_WNDPROC (-4)
/* Indices are negative ints and are passed as the index argument of Get/SetWindowLongPtrW. */
#define GWL_STYLE (-16)

/* Window styles */
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
/* WS_TABSTOP has the same bit as WS_MAXIMIZEBOX; only the window's kind tells them apart. */
#define WS_TABSTOP 0x00010000u

/* Placement flags */
#define SWP_NOSIZE 0x0001u
/* The flags are OR'ed together; with SWP_NOMOVE or SWP_NOSIZE the matching coordinates are
   ignored. */
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_ASYNCWINDOWPOS 0x4000u

/* Show commands */
#define SW_HIDE 0
/* set_visible in the control interface sets or clears WS_VISIBLE directly, without a show command. */
#define SW_SHOW 5

/* Display affinity */
#define WDA_NONE 0x00000000u
/* Kept per window as display_affinity; a new window snapshot starts at WDA_NONE. */
#define WDA_EXCLUDEFROMCAPTURE 0x00000011u

/* Monitor lookup fallbacks */
#define MONITOR_DEFAULTTONULL 0x00000000u
/* The flags argument of MonitorFromWindow chooses what a window on no monitor gets: null, the
   primary monitor or the nearest one. */
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u

/* Device capabilities */
#define LOGPIXELSX 88

/* Virtual keys */
#define VK_F12 0x7B

/* Error codes (the calling thread's last error) */
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
/* logged_call sets this as last error when a function that does not answer an HRESULT runs out of
   memory. */
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_INVALID_INDEX 1413u
#define ERROR_NOT_ENOUGH_QUOTA 1816u

/* Result codes */
#define S_OK ((HRESULT)0)
/* Each failure code has its top bit set, so it is negative as an HRESULT. */
#define E_FAIL ((HRESULT)0x80004005u)
#define E_HANDLE ((HRESULT)0x80070006u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
/* SUCCEEDED and FAILED test only the sign. S_OK and any other non-negative code count as success. */
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
/* Keeps the low 16 bits under the 0x80070000 prefix: ERROR_ACCESS_DENIED (5) gives 0x80070005,
   ERROR_INVALID_PARAMETER (87, 0x57) gives E_INVALIDARG, and 0 stays 0. */
#define HRESULT_FROM_WIN32(e)                                                                      \
  ((HRESULT)((DWORD)(e) == 0 ? 0u : (0x80070000u + ((DWORD)(e)&0xFFFFu))))

/* Last error, modules, temporary folder */
DWORD WINAPI GetLastError(void);
/* Last error is kept per thread, and GetLastError and SetLastError each add an entry to the call
   log. */
void WINAPI SetLastError(DWORD code);
HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
HMODULE WINAPI LoadLibraryW(LPCWSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
DWORD WINAPI GetTempPath2W(DWORD length, LPWSTR buffer);
DWORD WINAPI GetTempPathW(DWORD length, LPWSTR buffer);

/* Windows */
BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
HWND WINAPI SetParent(HWND child, HWND new_parent);
HWND WINAPI GetParent(HWND window);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
/* fail_next ignores CallWindowProcW and DefWindowProcW, since they have no failure value. */
LRESULT WINAPI CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wparam,
                               LPARAM lparam);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
/* Property names match case-insensitively for ASCII letters, because the model stores them
   lowered. */
HANDLE WINAPI GetPropW(HWND window, LPCWSTR name);
BOOL WINAPI SetPropW(HWND window, LPCWSTR name, HANDLE value);
/* Once a message is accepted, the post observer is told the owning thread, outside the model's
   lock. */
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL WINAPI GetCursorPos(LPPOINT point);
BOOL WINAPI ReleaseCapture(void);
BOOL WINAPI SetWindowDisplayAffinity(HWND window, DWORD affinity);

/* Monitors, DPI and device contexts */
UINT WINAPI GetDpiForWindow(HWND window);
HMONITOR WINAPI MonitorFromWindow(HWND window, DWORD flags);
HDC WINAPI GetDC(HWND window);
/* Every GetDC should be paired with a ReleaseDC; outstanding_dcs counts the contexts not yet
   released. */
int WINAPI ReleaseDC(HWND window, HDC context);
BOOL WINAPI IsProcessDPIAware(void);
int WINAPI GetDeviceCaps(HDC context, int index);

#ifdef __cplusplus
}
#endif

#endif
