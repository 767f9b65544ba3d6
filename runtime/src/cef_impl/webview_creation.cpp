/*
 * Creates a web view inside an existing window on the UI thread, either as a native child browser
 * parented to the window's native handle or as a browser view added to the window's panel.
 * open_webview looks the window up, prepares the browser parts and converts any requested bounds
 * to device pixels with the window's scale. It then builds the entry and copies the label, id,
 * protocol table and init scripts into it. Finally it appends the entry to the shared window
 * table, and destroys the new browser instead if the window has left the table meanwhile.
 */
#include "runtime/cef_impl/webview_creation.h"

#include "runtime/cef_impl/browser_parts.h"
#include "runtime/cef_impl/browser_settings.h"
#include "runtime/cef_impl/browser_view_delegate.h"
#include "runtime/cef_impl/platform_helpers.h"
#include "runtime/cef_impl/webview_geometry.h"
#include "runtime/cef_impl/window_geometry.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/numeric_conversions.h"
#include "runtime/lib/thread_identity.h"

#include "lib/fatal.h"

#include <windows.h>

#include <iostream>
#include <limits>
#include <optional>
#include <utility>

namespace runtime {
namespace {

// A native child browser: visible, clipped, reachable by tab.
constexpr DWORD kChildBrowserStyle =
    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;

PhysicalRect physical_rect(const wendra::Rect& bounds, double scale) {
  PhysicalRect rect;
  if (const auto* logical = std::get_if<wendra::LogicalPosition>(&bounds.position)) {
    rect.x = round_to_i32(logical->x * scale);
    rect.y = round_to_i32(logical->y * scale);
  } else {
    const auto& physical = std::get<wendra::PhysicalPosition>(bounds.position);
    rect.x = physical.x;
    rect.y = physical.y;
  }
  if (const auto* logical = std::get_if<wendra::LogicalSize>(&bounds.size)) {
    rect.width = round_to_u32(logical->width * scale);
    rect.height = round_to_u32(logical->height * scale);
  } else {
    const auto& physical = std::get<wendra::PhysicalSize>(bounds.size);
    rect.width = physical.width;
    rect.height = physical.height;
  }
  return rect;
}

// A native child browser in the window's native window; none when the engine makes no browser.
std::optional<WebviewEntry> create_child_browser(cef_window_t* window, BrowserParts& parts,
                                                 const wendra::NewWebviewSpec& spec,
                                                 std::optional<PhysicalRect> bounds) {
  HWND parent = call_method(window, &cef_window_t::get_window_handle);
  cef_window_info_t info{};
  info.size = sizeof info;
  info.style = kChildBrowserStyle;
  if (bounds) {
    info.bounds = {bounds->x, bounds->y, to_rect_extent(bounds->width),
                   to_rect_extent(bounds->height)};
  }
  info.parent_window = parent;
  info.runtime_style =
      wants_chrome_style(spec) ? CEF_RUNTIME_STYLE_CHROME : CEF_RUNTIME_STYLE_ALLOY;
  auto browser = EngineRef<cef_browser_t>::adopt(cef_browser_host_create_browser_sync(
      &info, parts.client.reference_for_engine(), parts.start_url.get(), &parts.settings, nullptr,
      parts.request_context.reference_for_engine()));
  if (!browser) {
    return std::nullopt;
  }
  WebviewEntry entry;
  entry.kind = ChildBrowser{std::move(browser)};
  // A child browser exists by now, so its id can be stored at once. A browser view's cell starts
  // at 0 instead and is handed to its delegate.
  entry.browser_id_cell = ThreadSafeCell<std::int32_t>(entry.browser_id());
  if (bounds) {
    entry.set_physical_bounds(*bounds);
  }
  // A native browser has no view background; its settings already carry the colour.
  if (spec.attributes.transparent) {
    entry.set_background_color(0);
  }
  // This check comes after the transparent one, so an explicit background colour wins over
  // transparency when both are set.
  if (spec.attributes.background_color) {
    entry.set_background_color(color_to_argb(*spec.attributes.background_color));
  }
  if (spec.attributes.auto_resize) {
    // Without requested bounds, the fractions are measured from the browser's current physical
    // bounds against the parent's client area.
    const PhysicalRect rect = bounds ? *bounds : entry.physical_bounds();
    entry.auto_resize = MutexCell<AutoResizeState>(auto_resize_fractions(parent, rect));
  }
  return entry;
}

WebviewEntry create_browser_view(cef_window_t* window, BrowserParts& parts,
                                 const wendra::NewWebviewSpec& spec) {
  // The cell starts at 0 and is passed to the delegate before the entry takes it over.
  ThreadSafeCell<std::int32_t> browser_id_cell(0);
  auto delegate = EngineRef<cef_browser_view_delegate_t>::adopt(
      make_browser_view_delegate(browser_id_cell, wants_chrome_style(spec)));
  auto view = EngineRef<cef_browser_view_t>::adopt(cef_browser_view_create(
      parts.client.reference_for_engine(), parts.start_url.get(), &parts.settings, nullptr,
      parts.request_context.reference_for_engine(), delegate.reference_for_engine()));
  // Failing to create a browser view is fatal. A child browser that is not created is only logged
  // and dropped by open_webview.
  if (!view) {
    sigmo::fatal(kBrowserViewFailedMessage);
  }
  cef_view_t* as_view = &view.get()->base;
  if (spec.attributes.transparent) {
    call_method(as_view, &cef_view_t::set_background_color, cef_color_t{0});
  }
  if (spec.attributes.background_color) {
    call_method(as_view, &cef_view_t::set_background_color,
                color_to_argb(*spec.attributes.background_color));
  }
  WebviewEntry entry;
  entry.kind = BrowserView{view};
  entry.browser_id_cell = std::move(browser_id_cell);
  // The panel is given a reference obtained for the engine, while the entry keeps its own `view`.
  cef_browser_view_t* for_engine = view.reference_for_engine();
  call_method(&window->base, &cef_panel_t::add_child_view, &for_engine->base);
  return entry;
}

// False when the window went away meanwhile.
bool append_webview(const SharedRuntimeState& state, std::uint32_t window_id, WebviewEntry& entry) {
  // Runs inside the table's write access. The entry is moved in only when the window is still
  // present, so on false the caller still holds it and can destroy it.
  return state.windows.with_write([&](WindowTable& table) {
    WindowEntry* window = find_window(table, window_id);
    if (window == nullptr) {
      return false;
    }
    window->webviews.push_back(std::move(entry));
    return true;
  });
}

} // namespace

void open_webview(bool as_child, const SharedRuntimeState& state, std::uint32_t window_id,
                  std::uint32_t webview_id, wendra::NewWebviewSpec spec) {
  assert_ui_thread();
  if (!windows_may_open()) {
    return; // the shutdown closes the windows: a browser made in one now would outlive them
  }
  EngineRef<cef_window_t> window = read_window_table(state.windows, [&](const WindowTable& table) {
    const WindowEntry* entry = find_window(table, window_id);
    return entry == nullptr ? EngineRef<cef_window_t>{} : entry->cef_window();
  });
  if (!window) {
    std::cerr << "Window " << window_id << " not found or is a browser window when creating webview"
              << std::endl;
    return;
  }
  BrowserParts parts = prepare_browser(state, window_id, true, spec);
  std::optional<PhysicalRect> bounds;
  if (spec.attributes.bounds) {
    // Only the child-browser path uses these bounds; create_browser_view is not given them.
    bounds = physical_rect(*spec.attributes.bounds, window_scale(window.get()));
  }
  std::optional<WebviewEntry> entry;
  if (as_child) {
    entry = create_child_browser(window.get(), parts, spec, bounds);
    if (!entry) {
      std::cerr << "Failed to create browser" << std::endl;
      return;
    }
  } else {
    entry = create_browser_view(window.get(), parts, spec);
  }
  // These fields are set after either path, so both kinds of entry carry the same label, id,
  // protocol table and scripts.
  entry->label = std::move(spec.label);
  entry->webview_id = webview_id;
  entry->protocol_table = parts.protocol_table;
  entry->init_scripts = parts.init_scripts;
  if (!append_webview(state, window_id, *entry)) {
    // Nothing can record the browser any more: its host window goes, and the engine closes it.
    entry->destroy();
  }
}

} // namespace runtime
