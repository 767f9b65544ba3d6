// The control interface: what the engine stand-in and tests do to the model directly.
#include "call.h"

#include <algorithm>
#include <iterator>

namespace win32_sim {
namespace {

using detail::ModelState;
using detail::WindowRecord;
using detail::with_model;

// Runs `fn` on the live window under the model's lock; false for a window that is gone.
template <class Fn> bool change_window(HWND handle, Fn&& fn) {
  // The lookup and fn run under one lock, so no other thread can destroy the window between the
  // check and the change.
  return with_model([&](ModelState& state) {
    WindowRecord* window = detail::find_window(state, handle);
    if (window == nullptr) {
      return false;
    }
    fn(state, *window);
    return true;
  });
}

// The snapshot copies the stored fields and computes the DPI and both screen rects at that moment.
// A later move of a parent or a monitor change does not show in it.
WindowSnapshot snapshot(const ModelState& state, const WindowRecord& window) {
  return {window.handle,
          window.kind,
          window.owner,
          window.parent,
          window.style,
          window.ex_style,
          window.rect,
          window.frame,
          window.frame_fixed,
          window.procedure,
          window.properties,
          window.display_affinity,
          window.dwm_attributes,
          window.dpi_override,
          detail::window_dpi(state, window),
          static_cast<bool>(window.on_destroy),
          detail::window_rect_on_screen(state, window),
          detail::client_rect_on_screen(state, window)};
}

// Names are compared exactly, including case. An unknown name gives null, and each setter then
// does nothing.
detail::Module* find_module(ModelState& state, std::string_view name) {
  auto found = std::find_if(state.modules.begin(), state.modules.end(),
                            [name](const detail::Module& module) { return module.name == name; });
  return found == state.modules.end() ? nullptr : &*found;
}

// Two monitors are the same only when all four fields match, rect and work area compared field by
// field.
bool same_spec(const MonitorSpec& a, const MonitorSpec& b) {
  auto same_rect = [](const RECT& x, const RECT& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
  };
  return same_rect(a.rect, b.rect) && same_rect(a.work_area, b.work_area) && a.dpi == b.dpi &&
         a.primary == b.primary;
}

} // namespace

std::string_view api_name(Api api) {
  // In the order of the enumerators.
  static constexpr std::string_view kNames[] = {
      "GetLastError",
      "SetLastError",
      "GetModuleHandleW",
      "LoadLibraryW",
      "GetProcAddress",
      "GetTempPath2W",
      "GetTempPathW",
      "SHGetKnownFolderPath",
      "CoTaskMemFree",
      "SetWindowPos",
      "SetParent",
      "GetParent",
      "DestroyWindow",
      "ShowWindow",
      "GetClientRect",
      "GetWindowRect",
      "MapWindowPoints",
      "SetWindowLongPtrW",
      "GetWindowLongPtrW",
      "CallWindowProcW",
      "DefWindowProcW",
      "GetPropW",
      "SetPropW",
      "PostMessageW",
      "GetCursorPos",
      "ReleaseCapture",
      "SetWindowDisplayAffinity",
      "DwmSetWindowAttribute",
      "GetDpiForWindow",
      "MonitorFromWindow",
      "GetDpiForMonitor",
      "GetDC",
      "ReleaseDC",
      "IsProcessDPIAware",
      "GetDeviceCaps",
  };
  // The assert catches a missing name only while GetDeviceCaps stays the last enumerator. A value
  // outside the table gives "?".
  static_assert(std::size(kNames) == static_cast<std::size_t>(Api::GetDeviceCaps) + 1);
  const auto index = static_cast<std::size_t>(api);
  return index < std::size(kNames) ? kNames[index] : "?";
}

void reset() {
  // Task memory still outstanding stays known, so a late CoTaskMemFree does not abort.
  with_model([](ModelState& state) {
    // Outstanding task memory survives the reset. Windows are dropped without telling their
    // destroy observers.
    auto task_memory = std::move(state.task_memory);
    state = detail::default_state();
    state.task_memory = std::move(task_memory);
  });
}

HWND create_window(const WindowSpec& spec) {
  return with_model([&spec](ModelState& state) -> HWND {
    // A null parent makes a top-level window. A parent that is gone makes nothing, so no handle is
    // used up.
    WindowRecord* parent = detail::find_window(state, spec.parent);
    if (spec.parent != nullptr && parent == nullptr) {
      return nullptr;
    }
    const HWND handle = detail::new_window_handle(state);
    // operator[] creates the record under the new handle's integer value.
    WindowRecord& window = state.windows[reinterpret_cast<std::uintptr_t>(handle)];
    window.handle = handle;
    window.kind = spec.kind;
    window.owner = std::this_thread::get_id();
    window.parent = spec.parent;
    window.style = spec.style;
    window.ex_style = spec.ex_style;
    window.rect = detail::normalized(spec.rect);
    // A null procedure is stored as DefWindowProcW, so the record always holds a procedure to
    // call.
    window.procedure = spec.procedure != nullptr ? spec.procedure : &DefWindowProcW;
    window.on_destroy = spec.on_destroy;
    // Runs after style and ex_style are set, because the computed frame depends on them.
    detail::refresh_frame(state, window);
    if (parent != nullptr) {
      // Appending keeps children() in creation order.
      parent->children.push_back(handle);
    }
    return handle;
  });
}

std::optional<WindowSnapshot> window(HWND handle) {
  return with_model([handle](ModelState& state) -> std::optional<WindowSnapshot> {
    const WindowRecord* window = detail::find_window(state, handle);
    return window ? std::optional(snapshot(state, *window)) : std::nullopt;
  });
}

std::vector<HWND> children(HWND handle) {
  return with_model([handle](ModelState& state) {
    const WindowRecord* window = detail::find_window(state, handle);
    // Returns a copy, so the caller can walk it while windows are created or destroyed.
    return window ? window->children : std::vector<HWND>{};
  });
}

bool set_window_rect(HWND handle, RECT rect) {
  return change_window(handle, [rect](ModelState&, WindowRecord& window) {
    // Only the stored rect changes: no frame refresh, no message to the procedure and no log
    // entry.
    window.rect = detail::normalized(rect);
  });
}

bool set_visible(HWND handle, bool visible) {
  return change_window(handle, [visible](ModelState&, WindowRecord& window) {
    window.style = visible ? window.style | WS_VISIBLE : window.style & ~WS_VISIBLE;
  });
}

bool set_frame(HWND handle, std::optional<RECT> frame) {
  return change_window(handle, [frame](ModelState& state, WindowRecord& window) {
    // frame_fixed is set first, so clearing a frame has already dropped the flag when
    // refresh_frame runs.
    window.frame_fixed = frame.has_value();
    if (frame) {
      window.frame = *frame;
    } else {
      detail::refresh_frame(state, window);
    }
  });
}

bool set_window_dpi(HWND handle, std::optional<UINT> dpi) {
  return change_window(handle,
                       [dpi](ModelState&, WindowRecord& window) { window.dpi_override = dpi; });
}

void set_monitors(std::vector<MonitorSpec> monitors) {
  with_model([&monitors](ModelState& state) {
    // The four-iterator std::equal also compares lengths. Setting the same single 1920x1080
    // monitor twice leaves the generation as it is, while a new DPI or an added monitor counts as
    // a change.
    const bool unchanged = std::equal(state.monitors.begin(), state.monitors.end(),
                                      monitors.begin(), monitors.end(), same_spec);
    if (!unchanged) {
      state.monitors = std::move(monitors);
      // The counter moves only on a real change, which keeps monitor handles stable across
      // identical calls.
      ++state.monitor_generation;
    }
  });
}

std::vector<MonitorInfo> monitors() {
  return with_model([](ModelState& state) {
    std::vector<MonitorInfo> answer;
    for (std::size_t i = 0; i < state.monitors.size(); ++i) {
      // Each handle comes from the monitor's index in the current table.
      answer.push_back({detail::monitor_handle(state, i), state.monitors[i]});
    }
    return answer;
  });
}

// With none, the primary monitor's DPI is used.
void set_system_dpi(std::optional<UINT> dpi) {
  with_model([dpi](ModelState& state) { state.system_dpi = dpi; });
}

void set_dpi_aware(bool aware) {
  with_model([aware](ModelState& state) { state.dpi_aware = aware; });
}

void set_cursor_pos(POINT point) {
  with_model([point](ModelState& state) { state.cursor = point; });
}

void set_capture(HWND handle) {
  // The handle is stored as given, without checking that the window exists.
  with_model([handle](ModelState& state) { state.capture = handle; });
}

HWND capture() {
  return with_model([](ModelState& state) { return state.capture; });
}

void set_module_available(std::string_view module, bool available) {
  with_model([&](ModelState& state) {
    // Only modules already in the table can change; this does not add a module.
    if (detail::Module* found = find_module(state, module)) {
      found->available = available;
    }
  });
}

void set_procedure_available(std::string_view module, std::string_view procedure, bool available) {
  with_model([&](ModelState& state) {
    if (detail::Module* found = find_module(state, module)) {
      // Every entry with that name changes, not only the first.
      for (detail::Procedure& entry : found->procedures) {
        if (entry.name == procedure) {
          entry.available = available;
        }
      }
    }
  });
}

unsigned load_count(std::string_view module) {
  return with_model([module](ModelState& state) {
    const detail::Module* found = find_module(state, module);
    return found ? found->load_count : 0U;
  });
}

// With none, the folder fails on lookup. Clearing it sends lookups back to the environment, and an
// unrecognized id takes no lock at all.
void set_known_folder(const KNOWNFOLDERID& id, std::optional<std::filesystem::path> path) {
  if (const auto folder = detail::known_folder(id)) {
    with_model([&](ModelState& state) { state.known_folders[*folder] = std::move(path); });
  }
}

void clear_known_folder(const KNOWNFOLDERID& id) {
  if (const auto folder = detail::known_folder(id)) {
    with_model([&](ModelState& state) { state.known_folders.erase(*folder); });
  }
}

void set_temp_path(std::optional<std::filesystem::path> path) {
  with_model([&path](ModelState& state) { state.temp_path = std::move(path); });
}

// fail_next(GetDC, 5, 2) makes the next two GetDC calls answer null with last error 5; the third
// runs normally.
void fail_next(Api api, std::uint32_t code, unsigned times) {
  const bool has_failure_value = api != Api::GetLastError && api != Api::SetLastError &&
                                 api != Api::CoTaskMemFree && api != Api::CallWindowProcW &&
                                 api != Api::DefWindowProcW;
  // With times == 0 the call returns early, so a pending injection stays in place.
  if (!has_failure_value || times == 0) {
    return;
  }
  with_model([&](ModelState& state) {
    // Assigning replaces any pending injection for this function, including one set by
    // answer_next.
    state.injections[api] = {detail::Injection::Kind::Fail, static_cast<std::intptr_t>(code),
                             times};
  });
}

void answer_next(Api api, std::intptr_t raw, unsigned times) {
  const bool answerable =
      api == Api::MonitorFromWindow || api == Api::GetDC || api == Api::GetDpiForWindow;
  if (!answerable || times == 0) {
    return;
  }
  with_model([&](ModelState& state) {
    // take_injection serves the raw value cast to the function's return type, with no check that
    // it is valid.
    state.injections[api] = {detail::Injection::Kind::Answer, raw, times};
  });
}

std::vector<CallRecord> calls() {
  return with_model([](ModelState& state) {
    // The deque becomes an ordered vector. call.cpp keeps only the newest 100000 entries.
    return std::vector<CallRecord>(state.calls.begin(), state.calls.end());
  });
}

void clear_calls() {
  // The sequence counter is not reset, so later entries keep increasing past the ones cleared.
  with_model([](ModelState& state) { state.calls.clear(); });
}

std::vector<CaptionDrag> caption_drags() {
  return with_model([](ModelState& state) { return state.caption_drags; });
}

std::size_t outstanding_dcs() {
  return with_model([](ModelState& state) { return state.dcs.size(); });
}

// Counts allocations handed out and not yet passed back to CoTaskMemFree; reset() keeps them.
std::size_t outstanding_task_mem() {
  return with_model([](ModelState& state) { return state.task_memory.size(); });
}

} // namespace win32_sim
