/*
 * Holds the one process-wide ModelState and the geometry, monitor and DPI rules that the Windows
 * functions compute from it. The state is a function-local static built on first use from
 * default_state (one monitor and three modules), and with_model reaches it while holding
 * model_mutex. A window's rect is relative to its parent's client area, so screen positions come
 * from walking up through parents, with sums taken in 64 bits and then wrapped to 32. Monitor
 * choice feeds window_dpi, which in turn sizes the computed frame.
 */
#include "model.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace win32_sim::detail {
namespace {

// Fixed, distinct module handles; never dereferenced.
HMODULE module_handle_value(std::uintptr_t value) {
  return reinterpret_cast<HMODULE>(value);
}

// Through the generic function pointer type, which converts to and from every other without a
// cast-function-type warning; callers cast the address back to the real signature.
FARPROC procedure_address(auto* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(function));
}

std::vector<Module> default_modules() {
  // Each module starts with load count 0 and available, offering one available procedure whose
  // address is the layer's own export.
  return {
      {"user32.dll",
       module_handle_value(0x7100000),
       0,
       true,
       {{"GetDpiForWindow", procedure_address(&GetDpiForWindow), true}}},
      {"shcore.dll",
       module_handle_value(0x7200000),
       0,
       true,
       {{"GetDpiForMonitor", procedure_address(&GetDpiForMonitor), true}}},
      {"kernel32.dll",
       module_handle_value(0x7300000),
       0,
       true,
       {{"GetTempPath2W", procedure_address(&GetTempPath2W), true}}},
  };
}

LONG wrap32(std::int64_t value) {
  // The conversion keeps the low 32 bits, so 2^31 becomes -2^31. Callers do their arithmetic in 64
  // bits first.
  return static_cast<LONG>(value);
}

std::int64_t overlap_area(const RECT& a, const RECT& b) {
  // Sides are taken in 64 bits so distant coordinates cannot overflow. For example, {0,0,100,100}
  // against {50,50,200,200} gives 50 by 50, an area of 2500, while touching or separate rectangles
  // give a non-positive side and 0.
  const std::int64_t width =
      std::int64_t{std::min(a.right, b.right)} - std::int64_t{std::max(a.left, b.left)};
  const std::int64_t height =
      std::int64_t{std::min(a.bottom, b.bottom)} - std::int64_t{std::max(a.top, b.top)};
  return width > 0 && height > 0 ? width * height : 0;
}

// Squared distance between two rectangles (0 when they touch or overlap).
double distance_squared(const RECT& a, const RECT& b) {
  // Each gap is the positive separation on that axis, or 0. For example, {0,0,10,10} and
  // {13,14,20,20} give dx 3 and dy 4, a squared distance of 25.
  const double dx = std::max({0.0, double(b.left) - a.right, double(a.left) - b.right});
  const double dy = std::max({0.0, double(b.top) - a.bottom, double(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

const WindowRecord& top_level_ancestor(const ModelState& state, const WindowRecord& window) {
  const WindowRecord* current = &window;
  // find_window gives null for a null or unknown parent, which ends the walk there.
  while (const WindowRecord* parent = find_window(state, current->parent)) {
    current = parent;
  }
  return *current;
}

} // namespace

ModelState default_state() {
  ModelState state;
  state.monitors.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true});
  state.modules = default_modules();
  return state;
}

std::mutex& model_mutex() {
  static std::mutex mutex;
  return mutex;
}

ModelState& model_state_unlocked() {
  // Built on first use; callers go through with_model so that model_mutex is held.
  static ModelState state = default_state();
  return state;
}

WindowRecord* find_window(ModelState& state, HWND handle) {
  auto found = state.windows.find(reinterpret_cast<std::uintptr_t>(handle));
  return found == state.windows.end() ? nullptr : &found->second;
}

const WindowRecord* find_window(const ModelState& state, HWND handle) {
  auto found = state.windows.find(reinterpret_cast<std::uintptr_t>(handle));
  return found == state.windows.end() ? nullptr : &found->second;
}

HWND new_window_handle(ModelState& state) {
  // A 64-bit counter: handles are never reused, so a stale one is always recognised.
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(++state.next_window_id) << 4);
}

bool is_same_or_descendant(const ModelState& state, HWND candidate, HWND ancestor) {
  // The walk starts at the candidate itself, so a window counts as its own descendant. An unknown
  // candidate gives false.
  for (const WindowRecord* current = find_window(state, candidate); current != nullptr;
       current = find_window(state, current->parent)) {
    if (current->handle == ancestor) {
      return true;
    }
  }
  return false;
}

RECT normalized(RECT rect) {
  // An inverted rectangle collapses to zero size at its left or top edge, e.g. {10,10,5,20}
  // becomes {10,10,10,20}.
  rect.right = std::max(rect.right, rect.left);
  rect.bottom = std::max(rect.bottom, rect.top);
  return rect;
}

POINT client_origin(const ModelState& state, const WindowRecord& window) {
  const RECT outer = window_rect_on_screen(state, window);
  return {wrap32(std::int64_t{outer.left} + window.frame.left),
          wrap32(std::int64_t{outer.top} + window.frame.top)};
}

RECT window_rect_on_screen(const ModelState& state, const WindowRecord& window) {
  std::int64_t x = window.rect.left;
  std::int64_t y = window.rect.top;
  // A child's rect is in its parent's client coordinates, so the parent's client origin, found
  // recursively through its own ancestors, is added. A top-level rect is used as given.
  if (const WindowRecord* parent = find_window(state, window.parent)) {
    const POINT origin = client_origin(state, *parent);
    x += origin.x;
    y += origin.y;
  }
  const std::int64_t width = std::int64_t{window.rect.right} - window.rect.left;
  const std::int64_t height = std::int64_t{window.rect.bottom} - window.rect.top;
  return {wrap32(x), wrap32(y), wrap32(x + width), wrap32(y + height)};
}

RECT client_rect(const WindowRecord& window) {
  const std::int64_t width =
      std::int64_t{window.rect.right} - window.rect.left - window.frame.left - window.frame.right;
  const std::int64_t height =
      std::int64_t{window.rect.bottom} - window.rect.top - window.frame.top - window.frame.bottom;
  // A frame thicker than the window clamps the client size to 0 instead of going negative.
  return {0, 0, wrap32(std::max<std::int64_t>(width, 0)),
          wrap32(std::max<std::int64_t>(height, 0))};
}

RECT client_rect_on_screen(const ModelState& state, const WindowRecord& window) {
  const POINT origin = client_origin(state, window);
  const RECT size = client_rect(window);
  return {origin.x, origin.y, wrap32(std::int64_t{origin.x} + size.right),
          wrap32(std::int64_t{origin.y} + size.bottom)};
}

RECT computed_frame(DWORD style, UINT dpi) {
  if ((style & WS_CHILD) != 0) {
    return {};
  }
  const bool caption = (style & WS_CAPTION) == WS_CAPTION;
  if (!caption && (style & WS_THICKFRAME) == 0) {
    return {};
  }
  // Thickness at 96 DPI scaled to the window's DPI, halves rounded up.
  auto scaled = [dpi](std::int64_t at96) { return wrap32((at96 * dpi + 48) / 96); };
  // At 144 DPI the sides become (8*144+48)/96 = 12 and a caption's top becomes (31*144+48)/96 =
  // 47. A frame with only WS_THICKFRAME is 8 on every side at 96.
  return {scaled(8), scaled(caption ? 31 : 8), scaled(8), scaled(8)};
}

void refresh_frame(const ModelState& state, WindowRecord& window) {
  // A fixed frame is kept as set. Otherwise a style or DPI change shows in the frame only after
  // this runs.
  if (!window.frame_fixed) {
    window.frame = computed_frame(window.style, window_dpi(state, window));
  }
}

std::optional<std::size_t> monitor_for_window(const ModelState& state, const WindowRecord& window,
                                              DWORD flags) {
  if (state.monitors.empty()) {
    return std::nullopt;
  }
  // A child is placed by its top-level window's rectangle, so every window in one tree maps to the
  // same monitor.
  const RECT area = window_rect_on_screen(state, top_level_ancestor(state, window));
  std::optional<std::size_t> best;
  std::int64_t best_overlap = 0;
  for (std::size_t i = 0; i < state.monitors.size(); ++i) {
    const std::int64_t overlap = overlap_area(area, state.monitors[i].rect);
    // The strict comparison keeps the earliest monitor on ties, and zero overlap never selects
    // one.
    if (overlap > best_overlap) {
      best = i;
      best_overlap = overlap;
    }
  }
  // An overlapping monitor wins for every flag; with none, MONITOR_DEFAULTTONULL gives nothing.
  if (best || flags == MONITOR_DEFAULTTONULL) {
    return best;
  }
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    auto primary = std::find_if(state.monitors.begin(), state.monitors.end(),
                                [](const MonitorSpec& monitor) { return monitor.primary; });
    // With no monitor marked primary this yields nothing.
    return primary == state.monitors.end()
               ? std::nullopt
               : std::optional<std::size_t>(primary - state.monitors.begin());
  }
  // MONITOR_DEFAULTTONEAREST, and any other flag value that reaches here, picks the smallest gap,
  // earliest on ties. The table is non-empty, so index 0 is valid.
  std::size_t nearest = 0;
  double nearest_distance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < state.monitors.size(); ++i) {
    const double distance = distance_squared(area, state.monitors[i].rect);
    if (distance < nearest_distance) {
      nearest = i;
      nearest_distance = distance;
    }
  }
  return nearest;
}

// A monitor handle is the table's generation and the monitor's position in it.
HMONITOR monitor_handle(const ModelState& state, std::size_t index) {
  // Generation 1 with index 0 gives 0x10001. The index is stored plus one, so the low part of a
  // valid handle is never zero.
  return reinterpret_cast<HMONITOR>((state.monitor_generation << 16) | (index + 1));
}

std::optional<std::size_t> monitor_index(const ModelState& state, HMONITOR handle) {
  const auto raw = reinterpret_cast<std::uintptr_t>(handle);
  const std::uintptr_t position = raw & 0xFFFF;
  // A handle from another generation, a zero position or a position past the table's end is
  // refused. For example, 0x10002 fails when the table holds one monitor.
  if ((raw >> 16) != state.monitor_generation || position == 0 ||
      position > state.monitors.size()) {
    return std::nullopt;
  }
  return position - 1;
}

UINT window_dpi(const ModelState& state, const WindowRecord& window) {
  // A per-window override takes precedence over the monitor's DPI.
  if (window.dpi_override) {
    return *window.dpi_override;
  }
  const auto monitor = monitor_for_window(state, window, MONITOR_DEFAULTTONEAREST);
  return monitor ? state.monitors[*monitor].dpi : 96;
}

UINT system_dpi(const ModelState& state) {
  // An explicit system DPI wins, then the first primary monitor, then 96.
  if (state.system_dpi) {
    return *state.system_dpi;
  }
  for (const MonitorSpec& monitor : state.monitors) {
    if (monitor.primary) {
      return monitor.dpi;
    }
  }
  return 96;
}

void abort_with(const char* message) {
  std::fprintf(stderr, "win32: %s\n", message);
  std::abort();
}

std::u16string ascii_lower(std::u16string_view text) {
  std::u16string lowered(text);
  for (char16_t& unit : lowered) {
    // Only A to Z change, so non-ASCII letters keep their case and names compare
    // case-insensitively in ASCII only.
    if (unit >= u'A' && unit <= u'Z') {
      unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
  }
  return lowered;
}

} // namespace win32_sim::detail
