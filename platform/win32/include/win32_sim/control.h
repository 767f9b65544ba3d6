// Control of the in-memory Windows model: the engine stand-in creates and moves its native
// windows through it, and tests configure, inspect and break the model.
//
// Every operation may be called from any thread: the model is one process-wide state behind one
// mutex, which is never held while a window procedure or a destroy observer runs. None of these
// operations appears in the call log.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace win32_sim {

// One enumerator per function of the Windows headers.
enum class Api {
  GetLastError,
  SetLastError,
  GetModuleHandleW,
  LoadLibraryW,
  GetProcAddress,
  GetTempPath2W,
  GetTempPathW,
  SHGetKnownFolderPath,
  CoTaskMemFree,
  SetWindowPos,
  SetParent,
  GetParent,
  DestroyWindow,
  ShowWindow,
  GetClientRect,
  GetWindowRect,
  MapWindowPoints,
  SetWindowLongPtrW,
  GetWindowLongPtrW,
  CallWindowProcW,
  DefWindowProcW,
  GetPropW,
  SetPropW,
  PostMessageW,
  GetCursorPos,
  ReleaseCapture,
  SetWindowDisplayAffinity,
  DwmSetWindowAttribute,
  GetDpiForWindow,
  MonitorFromWindow,
  GetDpiForMonitor,
  GetDC,
  ReleaseDC,
  IsProcessDPIAware,
  GetDeviceCaps,
};

// The function's own name, for messages.
std::string_view api_name(Api api);

// Told once, after the window and its descendants are gone and the model's lock is released.
using DestroyObserver = std::function<void(HWND)>;

struct WindowSpec {
  HWND parent = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect{}; // in the parent's client coordinates; the screen's for a top-level window
  WNDPROC procedure = nullptr; // none: DefWindowProcW
  std::string kind = "test";   // for logs: "engine-window", "browser-host", "test"
  DestroyObserver on_destroy;
};

struct WindowSnapshot {
  HWND handle = nullptr;
  std::string kind;
  std::thread::id owner;
  HWND parent = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect{};  // in the parent's client coordinates
  RECT frame{}; // thickness of each side
  bool frame_fixed = false;
  WNDPROC procedure = nullptr;
  std::map<std::u16string, HANDLE> properties; // names with ASCII letters lowered
  DWORD display_affinity = WDA_NONE;
  std::map<DWORD, std::uint32_t> dwm_attributes;
  std::optional<UINT> dpi_override;
  UINT dpi = 96; // what GetDpiForWindow answers
  bool has_destroy_observer = false;
  RECT window_rect{}; // screen coordinates
  RECT client_rect{}; // screen coordinates
};

struct MonitorSpec {
  RECT rect{};
  RECT work_area{};
  UINT dpi = 96;
  bool primary = false;
};

struct MonitorInfo {
  HMONITOR handle = nullptr;
  MonitorSpec spec;
};

struct CallRecord {
  Api api{};
  HWND window = nullptr;           // the window the call addressed, if any
  std::vector<std::intptr_t> args; // every argument as an integer, pointers by address
  std::intptr_t result = 0;
  DWORD last_error = 0; // the calling thread's last error after the call
  std::thread::id thread;
  std::uint64_t sequence = 0; // from next_call_sequence(), shared with the engine's call log
};

struct CaptionDrag {
  HWND window = nullptr;
  LPARAM lparam = 0;
};

// Back to the defaults: no windows (no observer is told), one 1920x1080 primary monitor at 96
// DPI, no injected failures, every module and procedure available and unloaded, DPI-aware,
// cursor (0, 0), no capture, empty queues and logs, folders from the environment.
void reset();

// Windows. The calling thread owns the new window; a parent that does not exist gives null.
HWND create_window(const WindowSpec& spec);
std::optional<WindowSnapshot> window(HWND handle);
std::vector<HWND> children(HWND handle); // direct children, in creation order
// The engine stand-in's own moves and visibility changes; false for a window that is gone.
bool set_window_rect(HWND handle, RECT rect);
bool set_visible(HWND handle, bool visible);
// Fixes the frame thickness; none goes back to the frame computed from the style.
bool set_frame(HWND handle, std::optional<RECT> frame);
bool set_window_dpi(HWND handle, std::optional<UINT> dpi);

// Calls the window's current procedure now on the calling thread, as a user's input would; 0
// for a window that is gone.
LRESULT deliver(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
// Delivers the messages that were queued for the calling thread when the call began; answers
// how many reached a window.
std::size_t pump_messages();
// Told after each message PostMessageW accepted, on the posting thread and outside the model's
// lock, with the thread that owns the addressed window: the engine stand-in schedules its loop
// work from it. One observer at a time; an empty one removes it. reset() keeps it, since the
// engine that installed it outlives a test's reset of the model.
using PostObserver = std::function<void(std::thread::id owner)>;
void set_post_observer(PostObserver observer);

// Screen. Monitor handles stay the same while the table is unchanged.
void set_monitors(std::vector<MonitorSpec> monitors);
std::vector<MonitorInfo> monitors();
void set_system_dpi(std::optional<UINT> dpi); // none: the primary monitor's
void set_dpi_aware(bool aware);
void set_cursor_pos(POINT point);
void set_capture(HWND handle);
HWND capture();

// Late-bound functions. Module names as LoadLibraryW takes them ("user32.dll").
void set_module_available(std::string_view module, bool available);
void set_procedure_available(std::string_view module, std::string_view procedure, bool available);
unsigned load_count(std::string_view module);

// Folders. A known folder set to none fails; cleared, it comes from the environment again.
void set_known_folder(const KNOWNFOLDERID& id, std::optional<std::filesystem::path> path);
void clear_known_folder(const KNOWNFOLDERID& id);
void set_temp_path(std::optional<std::filesystem::path> path); // none: from the environment

// Injected answers, counted per function over all threads. fail_next makes the next calls
// answer their failure value with `code` as last error (HRESULT functions answer `code`);
// functions without a failure value (GetLastError, SetLastError, CoTaskMemFree,
// CallWindowProcW, DefWindowProcW) ignore it. answer_next serves MonitorFromWindow, GetDC and
// GetDpiForWindow a raw answer instead of the model's.
void fail_next(Api api, std::uint32_t code, unsigned times = 1);
void answer_next(Api api, std::intptr_t raw, unsigned times = 1);

// What tests assert on.
std::vector<CallRecord> calls();
void clear_calls();
// The process's one call counter: every Win32 call record and every entry of the browser
// engine's call log draws its sequence number here, so tests can order calls across both.
// Increasing from 1, never reset.
std::uint64_t next_call_sequence();
std::vector<CaptionDrag> caption_drags();
std::size_t outstanding_dcs();
std::size_t outstanding_task_mem();

} // namespace win32_sim
