// The headers' contract, checked at compile time: a wrong width, value or signature fails the
// build. Includes nothing but the headers, so it also proves they stand alone.
#include <dwmapi.h>
#include <objbase.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <windows.h>

namespace {

// Compile-time type equality: the partial specialization matches only when both types are
// identical.
template <class A, class B> constexpr bool same = false;
template <class A> constexpr bool same<A, A> = true;

// True only for pointer types, so it still holds for handles that are pointers to distinct types.
template <class T> constexpr bool is_pointer = false;
template <class T> constexpr bool is_pointer<T*> = true;

// Integer types by width and signedness.
static_assert(same<BOOL, int>);
// Casting -1 and comparing with zero proves the sign: above zero means unsigned, below zero means
// signed.
static_assert(sizeof(BYTE) == 1 && static_cast<BYTE>(-1) > 0);
static_assert(sizeof(WORD) == 2 && static_cast<WORD>(-1) > 0);
static_assert(sizeof(DWORD) == 4 && static_cast<DWORD>(-1) > 0);
static_assert(same<UINT, DWORD>);
static_assert(sizeof(LONG) == 4 && static_cast<LONG>(-1) < 0);
static_assert(same<HRESULT, LONG>);
// Pointer-width integers, signed and unsigned.
static_assert(sizeof(INT_PTR) == sizeof(void*) && static_cast<INT_PTR>(-1) < 0);
static_assert(same<LONG_PTR, INT_PTR>);
static_assert(sizeof(UINT_PTR) == sizeof(void*) && static_cast<UINT_PTR>(-1) > 0);
static_assert(same<ULONG_PTR, UINT_PTR>);
// WPARAM is unsigned while LPARAM and LRESULT are signed, all pointer-width.
static_assert(same<WPARAM, UINT_PTR>);
static_assert(same<LPARAM, LONG_PTR>);
static_assert(same<LRESULT, LONG_PTR>);

// Text and memory pointers.
static_assert(same<WCHAR, char16_t> && sizeof(WCHAR) == 2);
// Because WCHAR is char16_t, u"" literals pass directly as LPCWSTR, as the other tests do.
static_assert(same<LPCWSTR, const WCHAR*>);
static_assert(same<LPWSTR, WCHAR*>);
static_assert(same<PWSTR, WCHAR*>);
static_assert(same<LPCSTR, const char*>);
static_assert(same<LPVOID, void*>);
static_assert(same<LPCVOID, const void*>);

// Handles: distinct opaque pointers.
static_assert(same<HANDLE, void*>);
// The handles are pointers of mutually distinct types, so passing one kind where another is
// expected fails to compile.
static_assert(is_pointer<HWND> && is_pointer<HINSTANCE> && is_pointer<HMENU>);
static_assert(is_pointer<HMONITOR> && is_pointer<HDC>);
static_assert(!same<HWND, HINSTANCE> && !same<HWND, HMENU> && !same<HWND, HMONITOR>);
static_assert(!same<HWND, HDC> && !same<HINSTANCE, HMENU> && !same<HMONITOR, HDC>);
// HWND and HMONITOR are not void*, unlike HANDLE.
static_assert(!same<HWND, HANDLE> && !same<HMONITOR, HANDLE>);
// HMODULE is the one handle alias allowed to equal another.
static_assert(same<HMODULE, HINSTANCE>);

// Procedures.
static_assert(same<FARPROC, INT_PTR (*)()>);
static_assert(same<WNDPROC, LRESULT (*)(HWND, UINT, WPARAM, LPARAM)>);

// Structures.
static_assert(sizeof(POINT) == 8 && same<decltype(POINT::x), LONG> &&
              same<decltype(POINT::y), LONG>);
static_assert(same<LPPOINT, POINT*>);
static_assert(sizeof(RECT) == 16 && same<decltype(RECT::left), LONG> &&
              same<decltype(RECT::top), LONG> && same<decltype(RECT::right), LONG> &&
              same<decltype(RECT::bottom), LONG>);
static_assert(same<LPRECT, RECT*>);
// 4 + 2 + 2 + 8 bytes give the 16-byte GUID layout.
static_assert(sizeof(GUID) == 16 && same<decltype(GUID::Data1), uint32_t> &&
              same<decltype(GUID::Data2), uint16_t> && same<decltype(GUID::Data3), uint16_t> &&
              same<decltype(GUID::Data4), uint8_t[8]>);
static_assert(same<KNOWNFOLDERID, GUID>);
static_assert(same<REFKNOWNFOLDERID, const KNOWNFOLDERID&>);
// The folder ids are const objects, so decltype keeps the const.
static_assert(same<decltype(FOLDERID_LocalAppData), const KNOWNFOLDERID>);
static_assert(same<decltype(FOLDERID_Profile), const KNOWNFOLDERID>);
static_assert(MDT_EFFECTIVE_DPI == 0 && MDT_ANGULAR_DPI == 1 && MDT_RAW_DPI == 2 &&
              MDT_DEFAULT == MDT_EFFECTIVE_DPI);

// Constants.
static_assert(TRUE == 1 && FALSE == 0);
static_assert(WM_NCLBUTTONDOWN == 0x00A1 && HTCAPTION == 2);
// Window long indices are negative.
static_assert(GWLP_WNDPROC == -4 && GWL_STYLE == -16);
static_assert(WS_POPUP == 0x80000000u && WS_CHILD == 0x40000000u && WS_VISIBLE == 0x10000000u);
static_assert(WS_CLIPSIBLINGS == 0x04000000u && WS_CLIPCHILDREN == 0x02000000u);
static_assert(WS_CAPTION == 0x00C00000u && WS_SYSMENU == 0x00080000u);
static_assert(WS_THICKFRAME == 0x00040000u && WS_MINIMIZEBOX == 0x00020000u);
// WS_MAXIMIZEBOX and WS_TABSTOP share one bit, so a style test cannot tell them apart.
static_assert(WS_MAXIMIZEBOX == 0x00010000u && WS_TABSTOP == 0x00010000u);
static_assert(SWP_NOSIZE == 0x0001 && SWP_NOMOVE == 0x0002 && SWP_NOZORDER == 0x0004);
static_assert(SWP_NOACTIVATE == 0x0010 && SWP_FRAMECHANGED == 0x0020);
static_assert(SWP_ASYNCWINDOWPOS == 0x4000);
static_assert(SW_HIDE == 0 && SW_SHOW == 5);
static_assert(WDA_NONE == 0 && WDA_EXCLUDEFROMCAPTURE == 0x11);
static_assert(DWMWA_USE_IMMERSIVE_DARK_MODE == 20);
static_assert(MONITOR_DEFAULTTONULL == 0 && MONITOR_DEFAULTTOPRIMARY == 1 &&
              MONITOR_DEFAULTTONEAREST == 2);
static_assert(LOGPIXELSX == 88);
static_assert(VK_F12 == 0x7B);
static_assert(KF_FLAG_DEFAULT == 0);
static_assert(ERROR_SUCCESS == 0 && ERROR_FILE_NOT_FOUND == 2 && ERROR_ACCESS_DENIED == 5);
static_assert(ERROR_INVALID_HANDLE == 6 && ERROR_NOT_ENOUGH_MEMORY == 8);
static_assert(ERROR_INVALID_PARAMETER == 87 && ERROR_INSUFFICIENT_BUFFER == 122);
static_assert(ERROR_MOD_NOT_FOUND == 126 && ERROR_PROC_NOT_FOUND == 127);
static_assert(ERROR_NO_UNICODE_TRANSLATION == 1113 && ERROR_INVALID_WINDOW_HANDLE == 1400);
static_assert(ERROR_INVALID_INDEX == 1413 && ERROR_NOT_ENOUGH_QUOTA == 1816);
static_assert(same<decltype(S_OK), HRESULT> && S_OK == 0);
// HRESULT is a signed LONG, so values are compared as uint32_t against unsigned hex literals.
static_assert(same<decltype(E_FAIL), HRESULT> && static_cast<uint32_t>(E_FAIL) == 0x80004005u);
static_assert(static_cast<uint32_t>(E_HANDLE) == 0x80070006u);
static_assert(static_cast<uint32_t>(E_OUTOFMEMORY) == 0x8007000Eu);
static_assert(static_cast<uint32_t>(E_INVALIDARG) == 0x80070057u);
// Any non-negative value counts as success, 1 included.
static_assert(SUCCEEDED(S_OK) && SUCCEEDED(1) && !SUCCEEDED(E_FAIL));
static_assert(FAILED(E_INVALIDARG) && !FAILED(S_OK));
static_assert(same<decltype(HRESULT_FROM_WIN32(2)), HRESULT>);
// Zero maps to S_OK.
static_assert(HRESULT_FROM_WIN32(ERROR_SUCCESS) == S_OK);
static_assert(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE) == E_HANDLE);
static_assert(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER) == E_INVALIDARG);
static_assert(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)) ==
              0x80070459u);
// Traced: the low 16 bits of 0x12345 (0x2345) are kept, facility 7 goes in at 0x70000, and the top
// bit is set: 0x80000000 | 0x70000 | 0x2345 = 0x80072345. In the same way 1113 (0x459) gives
// 0x80070459.
static_assert(static_cast<uint32_t>(HRESULT_FROM_WIN32(0x12345u)) == 0x80072345u);

// WINAPI and CALLBACK expand to nothing: spelled where a calling convention would go.
using plain_procedure = int WINAPI CALLBACK(void);
// The types compare equal only if both macros expand to nothing.
static_assert(same<plain_procedure, int(void)>);

// Functions, with their exact types.
static_assert(same<decltype(&GetLastError), DWORD (*)(void)>);
static_assert(same<decltype(&SetLastError), void (*)(DWORD)>);
static_assert(same<decltype(&GetModuleHandleW), HMODULE (*)(LPCWSTR)>);
static_assert(same<decltype(&LoadLibraryW), HMODULE (*)(LPCWSTR)>);
static_assert(same<decltype(&GetProcAddress), FARPROC (*)(HMODULE, LPCSTR)>);
static_assert(same<decltype(&GetTempPath2W), DWORD (*)(DWORD, LPWSTR)>);
static_assert(same<decltype(&GetTempPathW), DWORD (*)(DWORD, LPWSTR)>);
static_assert(
    same<decltype(&SHGetKnownFolderPath), HRESULT (*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*)>);
static_assert(same<decltype(&CoTaskMemFree), void (*)(LPVOID)>);
static_assert(same<decltype(&SetWindowPos), BOOL (*)(HWND, HWND, int, int, int, int, UINT)>);
static_assert(same<decltype(&SetParent), HWND (*)(HWND, HWND)>);
static_assert(same<decltype(&GetParent), HWND (*)(HWND)>);
static_assert(same<decltype(&DestroyWindow), BOOL (*)(HWND)>);
static_assert(same<decltype(&ShowWindow), BOOL (*)(HWND, int)>);
static_assert(same<decltype(&GetClientRect), BOOL (*)(HWND, LPRECT)>);
static_assert(same<decltype(&GetWindowRect), BOOL (*)(HWND, LPRECT)>);
static_assert(same<decltype(&MapWindowPoints), int (*)(HWND, HWND, LPPOINT, UINT)>);
static_assert(same<decltype(&SetWindowLongPtrW), LONG_PTR (*)(HWND, int, LONG_PTR)>);
static_assert(same<decltype(&GetWindowLongPtrW), LONG_PTR (*)(HWND, int)>);
static_assert(same<decltype(&CallWindowProcW), LRESULT (*)(WNDPROC, HWND, UINT, WPARAM, LPARAM)>);
static_assert(same<decltype(&DefWindowProcW), LRESULT (*)(HWND, UINT, WPARAM, LPARAM)>);
// DefWindowProcW's address is exactly a WNDPROC, so it can be stored as a window procedure or
// passed to CallWindowProcW without a cast.
static_assert(same<decltype(&DefWindowProcW), WNDPROC>);
static_assert(same<decltype(&GetPropW), HANDLE (*)(HWND, LPCWSTR)>);
static_assert(same<decltype(&SetPropW), BOOL (*)(HWND, LPCWSTR, HANDLE)>);
static_assert(same<decltype(&PostMessageW), BOOL (*)(HWND, UINT, WPARAM, LPARAM)>);
static_assert(same<decltype(&GetCursorPos), BOOL (*)(LPPOINT)>);
static_assert(same<decltype(&ReleaseCapture), BOOL (*)(void)>);
static_assert(same<decltype(&SetWindowDisplayAffinity), BOOL (*)(HWND, DWORD)>);
static_assert(same<decltype(&DwmSetWindowAttribute), HRESULT (*)(HWND, DWORD, LPCVOID, DWORD)>);
static_assert(same<decltype(&GetDpiForWindow), UINT (*)(HWND)>);
static_assert(same<decltype(&MonitorFromWindow), HMONITOR (*)(HWND, DWORD)>);
static_assert(
    same<decltype(&GetDpiForMonitor), HRESULT (*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*)>);
static_assert(same<decltype(&GetDC), HDC (*)(HWND)>);
static_assert(same<decltype(&ReleaseDC), int (*)(HWND, HDC)>);
static_assert(same<decltype(&IsProcessDPIAware), BOOL (*)(void)>);
static_assert(same<decltype(&GetDeviceCaps), int (*)(HDC, int)>);

} // namespace
