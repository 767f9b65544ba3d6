/*
 * Win32 and engine helpers for the runtime's windows on the UI thread: dragging a window by its
 * content, icons from RGBA pixels, monitor queries, client and frame sizes, and dark mode, capture
 * exclusion and decoration styles. Dragging takes two steps: install_drag_window_proc subclasses
 * the native window once and keeps the previous procedure in a window property, then
 * start_window_drag posts a caption click that the installed procedure hands to the default
 * procedure. Monitor queries adopt each engine display reference, so it is released after
 * conversion.
 */
#include "runtime/cef_impl/platform_helpers.h"

#include "runtime/cef_webview/windows.h"
#include "runtime/lib/numeric_conversions.h"
#include "runtime/lib/thread_identity.h"

#include <dwmapi.h>

#include <algorithm>
#include <utility>

namespace runtime {
namespace {

// WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
constexpr std::uint32_t kDecorationStyleBits = 0xCF0000u;
// SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED
constexpr UINT kRecomputeFrameFlags = 0x37u;

// A property value of none or of all bits set marks nothing.
bool marks_a_procedure(HANDLE value) {
  return value != nullptr && value != reinterpret_cast<HANDLE>(~std::uintptr_t{0});
}

WNDPROC stored_procedure(HWND window) {
  // An absent property reads as null, which means no stored procedure.
  HANDLE value = GetPropW(window, kOriginalWndProcProperty);
  return marks_a_procedure(value) ? reinterpret_cast<WNDPROC>(reinterpret_cast<LONG_PTR>(value))
                                  : nullptr;
}

std::optional<wendra::MonitorRecord> monitor_of(cef_display_t* found) {
  auto display = EngineRef<cef_display_t>::adopt(found);
  if (!display) {
    return std::nullopt;
  }
  return display_to_monitor(display.get());
}

RECT client_rect_or_zero(HWND window) {
  RECT rect{};
  // A failed query leaves the rectangle zero, so sizes derived from it come out 0.
  if (!GetClientRect(window, &rect)) {
    rect = RECT{};
  }
  return rect;
}

RECT window_rect_or_zero(HWND window) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) {
    rect = RECT{};
  }
  return rect;
}

// Differences of the rectangle's sides in the unsigned 32-bit arithmetic of the sizes: wraps.
std::uint32_t width_of(const RECT& rect) {
  // Example: left -8 and right 1928 give 1928 minus 4294967288, which wraps to 1936.
  return static_cast<std::uint32_t>(rect.right) - static_cast<std::uint32_t>(rect.left);
}

std::uint32_t height_of(const RECT& rect) {
  return static_cast<std::uint32_t>(rect.bottom) - static_cast<std::uint32_t>(rect.top);
}

} // namespace

HWND native_window(cef_window_t* window) {
  return call_method(window, &cef_window_t::get_window_handle);
}

sigmo::Result<sigmo::Unit, WindowsError> install_drag_window_proc(cef_window_t* window) {
  assert_ui_thread();
  HWND hwnd = native_window(window);
  // A marked property means the drag procedure is already installed; subclassing again would store
  // drag_window_proc as its own original.
  if (marks_a_procedure(GetPropW(hwnd, kOriginalWndProcProperty))) {
    return sigmo::Unit{};
  }
  // 0 is also a valid previous value: only a set last error tells a failure.
  SetLastError(0);
  const LONG_PTR previous =
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&drag_window_proc));
  if (previous == 0) {
    if (const DWORD error = GetLastError(); error != 0) {
      return sigmo::Err{WindowsError{error}};
    }
  }
  // The previous procedure is kept per window as a property, so drag_window_proc needs no other
  // state to forward messages.
  if (!SetPropW(hwnd, kOriginalWndProcProperty, reinterpret_cast<HANDLE>(previous))) {
    const DWORD error = GetLastError();
    // Without the stored procedure every message but the drag would go nowhere.
    (void)SetWindowLongPtrW(hwnd, GWLP_WNDPROC, previous);
    return sigmo::Err{WindowsError{error}};
  }
  return sigmo::Unit{};
}

LRESULT CALLBACK drag_window_proc(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept {
  // The caption click posted by start_window_drag goes to the default procedure, which runs the
  // system move loop; the original procedure never sees it.
  if (message == WM_NCLBUTTONDOWN) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (WNDPROC original = stored_procedure(window); original != nullptr) {
    return CallWindowProcW(original, window, message, wparam, lparam);
  }
  // With no stored procedure, messages still get default handling.
  return DefWindowProcW(window, message, wparam, lparam);
}

void start_window_drag(cef_window_t* window) {
  assert_ui_thread();
  POINT cursor{0, 0};
  // A failed cursor read packs as 0,0. Example: x = -5 and y = 300 pack to 0x012CFFFB, with y in
  // the high half.
  if (!GetCursorPos(&cursor)) {
    cursor = POINT{0, 0};
  }
  // The low 16 bits of each coordinate, x in the low half: a negative x stays in its half.
  const std::uint32_t packed = static_cast<std::uint32_t>(static_cast<std::uint16_t>(cursor.x)) |
                               static_cast<std::uint32_t>(static_cast<std::uint16_t>(cursor.y))
                                   << 16;
  (void)ReleaseCapture();
  (void)PostMessageW(native_window(window), WM_NCLBUTTONDOWN, HTCAPTION,
                     static_cast<LPARAM>(packed));
}

EngineRef<cef_image_t> image_from_rgba(wendra::Icon icon) {
  assert_ui_thread();
  const std::span<const std::uint8_t> pixels = icon.pixels();
  // add_bitmap gets this copy's data and byte count; RGBA 8888 needs width times height times 4
  // bytes.
  std::vector<std::uint8_t> copy(pixels.begin(), pixels.end());
  auto image = EngineRef<cef_image_t>::adopt(cef_image_create());
  if (!image) {
    return {};
  }
  const int added =
      call_method(image.get(), &cef_image_t::add_bitmap, 1.0f, static_cast<int>(icon.width),
                  static_cast<int>(icon.height), CEF_COLOR_TYPE_RGBA_8888,
                  CEF_ALPHA_TYPE_PREMULTIPLIED, static_cast<const void*>(copy.data()), copy.size());
  // Any result but 1 gives an empty reference, which set_window_icon treats as nothing to set.
  if (added != 1) {
    return {};
  }
  return image;
}

void set_window_icon(cef_window_t* window, wendra::Icon icon) {
  assert_ui_thread();
  EngineRef<cef_image_t> image = image_from_rgba(std::move(icon));
  // Without an image, the window keeps whatever icon it had.
  if (!image) {
    return;
  }
  call_method(window, &cef_window_t::set_window_app_icon, image.reference_for_engine());
}

void set_window_icon_b(cef_window_t* window, std::optional<wendra::Icon> icon) {
  assert_ui_thread();
  if (!icon) {
    // No icon clears the app icon by passing null.
    call_method(window, &cef_window_t::set_window_app_icon, nullptr);
    return;
  }
  set_window_icon(window, std::move(*icon));
}

std::optional<wendra::MonitorRecord> primary_monitor() {
  assert_ui_thread();
  return monitor_of(cef_display_get_primary());
}

std::optional<wendra::MonitorRecord> monitor_from_point(double x, double y) {
  assert_ui_thread();
  // The point becomes a 1×1 rectangle, so the display matched is the one that rectangle falls on.
  const cef_rect_t point{truncate_to_i32(x), truncate_to_i32(y), 1, 1};
  return monitor_of(cef_display_get_matching_bounds(&point, 1));
}

std::vector<wendra::MonitorRecord> available_monitors() {
  assert_ui_thread();
  const std::size_t slots = cef_display_get_count();
  std::vector<cef_display_t*> displays(slots, nullptr);
  std::size_t filled = slots;
  cef_display_get_alls(&filled, displays.data());
  // Every reference the engine handed out is taken first, so each is released whatever follows.
  std::vector<EngineRef<cef_display_t>> held;
  // filled goes in as the slot count and comes back as the number written; the min keeps reads
  // inside the vector.
  for (std::size_t i = 0; i < std::min(filled, slots); ++i) {
    held.push_back(EngineRef<cef_display_t>::adopt(displays[i]));
  }
  std::vector<wendra::MonitorRecord> monitors;
  for (const auto& display : held) {
    // Null entries are skipped, so the result can hold fewer monitors than the count.
    if (display) {
      monitors.push_back(display_to_monitor(display.get()));
    }
  }
  return monitors;
}

wendra::PhysicalSize window_client_rect(HWND window) {
  assert_ui_thread();
  const RECT client = client_rect_or_zero(window);
  return {width_of(client), height_of(client)};
}

wendra::PhysicalSize window_frame_rects(HWND window, std::uint32_t inner_width,
                                        std::uint32_t inner_height) {
  assert_ui_thread();
  const RECT client = client_rect_or_zero(window);
  const RECT outer = window_rect_or_zero(window);
  // Example: client 800×600, window 816×639 and inner 1024×768 give 1040×807.
  return {inner_width + width_of(outer) - width_of(client),
          inner_height + height_of(outer) - height_of(client)};
}

void apply_dark_mode(cef_window_t* window, std::optional<wendra::WindowTheme> theme) {
  assert_ui_thread();
  // Any value but Dark, including no theme, writes 0 and turns dark mode off.
  const std::uint32_t dark = theme == wendra::WindowTheme::Dark ? 1u : 0u;
  (void)DwmSetWindowAttribute(native_window(window), DWMWA_USE_IMMERSIVE_DARK_MODE, &dark,
                              sizeof dark);
}

// False sets WDA_NONE, which lifts capture exclusion set earlier.
void apply_content_protection(cef_window_t* window, bool protect) {
  assert_ui_thread();
  (void)SetWindowDisplayAffinity(native_window(window),
                                 protect ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE);
}

void apply_decorations_style(cef_window_t* window, bool decorated) {
  assert_ui_thread();
  // The frame-changed SetWindowPos below makes the new style show, without moving, sizing or
  // activating the window.
  HWND hwnd = native_window(window);
  const auto style = static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  // All decoration bits are set or all cleared together; every other style bit is kept.
  const std::uint32_t changed =
      decorated ? style | kDecorationStyleBits : style & ~kDecorationStyleBits;
  (void)SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  (void)SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kRecomputeFrameFlags);
}

} // namespace runtime
