// The process-wide model behind the Windows functions: windows, monitors, device contexts,
// modules, message queues, folder overrides, injected answers and the logs.
//
// Any thread may use it. One mutex guards all of ModelState, which is reachable only inside
// with_model; the callback given there must not call a window procedure, a destroy observer or
// any public function of the layer (they take the same, non-recursive mutex).
#pragma once

#include <win32_sim/control.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace win32_sim::detail {

struct WindowRecord {
  HWND handle = nullptr;
  std::string kind;
  std::thread::id owner;
  HWND parent = nullptr;
  std::vector<HWND> children; // creation (or reparenting) order
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect{}; // in the parent's client coordinates
  RECT frame{};
  bool frame_fixed = false;
  WNDPROC procedure = nullptr;
  std::map<std::u16string, HANDLE> properties; // names with ASCII letters lowered
  DWORD display_affinity = WDA_NONE;
  std::map<DWORD, std::uint32_t> dwm_attributes;
  std::optional<UINT> dpi_override;
  DestroyObserver on_destroy;
};

struct PostedMessage {
  std::uint64_t sequence = 0;
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

struct Procedure {
  std::string name;
  FARPROC address = nullptr;
  bool available = true;
};

struct Module {
  std::string name; // lower case, with extension
  HMODULE handle = nullptr;
  unsigned load_count = 0;
  bool available = true;
  std::vector<Procedure> procedures;
};

struct Injection {
  enum class Kind { Fail, Answer };
  Kind kind = Kind::Fail;
  std::intptr_t value = 0;
  unsigned remaining = 0;
};

enum class KnownFolder { LocalAppData, Profile };

struct ModelState {
  std::uint64_t next_window_id = 0;
  std::map<std::uintptr_t, WindowRecord> windows;

  std::vector<MonitorSpec> monitors;
  std::uint64_t monitor_generation = 1; // part of every monitor handle, so old ones are unknown
  std::optional<UINT> system_dpi;
  bool dpi_aware = true;
  POINT cursor{};
  HWND capture = nullptr;

  std::uint64_t next_dc = 0;
  std::map<std::uintptr_t, HWND> dcs; // outstanding device context -> its window (null: screen)

  std::vector<Module> modules;

  std::uint64_t next_message = 0;
  std::map<std::thread::id, std::deque<PostedMessage>> queues;

  std::map<Api, Injection> injections;

  std::deque<CallRecord> calls;
  std::vector<CaptionDrag> caption_drags;
  std::set<const void*> task_memory; // outstanding SHGetKnownFolderPath answers

  // Absent: from the environment; a present none: the lookup fails.
  std::map<KnownFolder, std::optional<std::filesystem::path>> known_folders;
  std::optional<std::filesystem::path> temp_path;
};

// The default state (what reset() restores).
ModelState default_state();

std::mutex& model_mutex();
ModelState& model_state_unlocked();

template <class Fn> decltype(auto) with_model(Fn&& fn) {
  std::lock_guard lock(model_mutex());
  return fn(model_state_unlocked());
}

// Handles
WindowRecord* find_window(ModelState& state, HWND handle);
const WindowRecord* find_window(const ModelState& state, HWND handle);
HWND new_window_handle(ModelState& state);
bool is_same_or_descendant(const ModelState& state, HWND candidate, HWND ancestor);

// Geometry, all in physical pixels. Screen positions are computed in 64 bits and wrap to 32.
RECT normalized(RECT rect); // right >= left, bottom >= top
POINT client_origin(const ModelState& state, const WindowRecord& window);
RECT window_rect_on_screen(const ModelState& state, const WindowRecord& window);
RECT client_rect(const WindowRecord& window); // (0, 0, width, height)
RECT client_rect_on_screen(const ModelState& state, const WindowRecord& window);
RECT computed_frame(DWORD style, UINT dpi);
void refresh_frame(const ModelState& state, WindowRecord& window);

// Monitors and DPI
std::optional<std::size_t> monitor_for_window(const ModelState& state, const WindowRecord& window,
                                              DWORD flags);
HMONITOR monitor_handle(const ModelState& state, std::size_t index);
std::optional<std::size_t> monitor_index(const ModelState& state, HMONITOR handle);
UINT window_dpi(const ModelState& state, const WindowRecord& window);
UINT system_dpi(const ModelState& state);

// Which known folder an identifier names, if it is one the layer knows.
std::optional<KnownFolder> known_folder(const KNOWNFOLDERID& id);

// Writes "win32: <message>" to standard error and aborts.
[[noreturn]] void abort_with(const char* message);

// Runs a caller's window procedure or observer; one that throws ends the process, since no
// exception may cross the layer's C functions.
template <class Fn> decltype(auto) call_guarded(const char* what, Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    abort_with(what);
  }
}
// Lowers ASCII letters only, as window-property and module names compare.
std::u16string ascii_lower(std::u16string_view text);

} // namespace win32_sim::detail
