/*
 * Creates top-level windows and hands callers the dispatchers for them. runtime_create_window
 * opens the window at once, on the UI thread that open_window asserts, while post_create_window
 * posts an OpenWindow message to that thread. Both draw the window id, and a web view id when the
 * spec has a web view, before anything opens, so the returned CreatedWindow names ids ahead of the
 * window itself. open_window builds either a Views window, an engine top-level window that may get
 * a web view, or a browser window whose entry holds one ChildBrowser, and enters it into the
 * shared table under its id.
 */
#include "runtime/cef_impl/window_creation.h"

#include "runtime/cef_impl/browser_parts.h"
#include "runtime/cef_impl/webview_creation.h"
#include "runtime/cef_impl/window_attributes.h"
#include "runtime/cef_impl/window_delegate.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/app_events.h"
#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/numeric_conversions.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/thread_identity.h"

#include "lib/fatal.h"

#include <iostream>
#include <utility>

namespace runtime {
namespace {

using wendra::WindowAttributes;

void enter_window(const SharedRuntimeState& state, std::uint32_t window_id, WindowEntry entry) {
  // insert_or_assign replaces any entry already under this id.
  state.windows.with_write(
      [&](WindowTable& table) { table.insert_or_assign(window_id, std::move(entry)); });
}

void open_views_window(const SharedRuntimeState& state, std::uint32_t window_id,
                       std::uint32_t webview_id, wendra::NewWindowSpec spec) {
  // Shared by the delegate and the table entry, so both see the same closing state.
  auto closing_flag = std::make_shared<std::atomic<bool>>(false);
  // Built before the delegate, which receives it, and moved into the window's entry afterwards.
  ThreadSafeCell<WindowAttributes> attributes(std::move(spec.attributes));
  auto delegate = EngineRef<cef_window_delegate_t>::adopt(
      make_window_delegate(state, window_id, attributes, closing_flag));
  auto window =
      EngineRef<cef_window_t>::adopt(cef_window_create_top_level(delegate.reference_for_engine()));
  if (!window) {
    // Failing to create the engine window is fatal.
    sigmo::fatal(kWindowFailedMessage);
  }
  // Counted once the engine window exists, before the entry is entered.
  state.live_views_windows->fetch_add(1);
  WindowEntry entry;
  entry.label = std::move(spec.label);
  entry.kind = ViewsWindow{std::move(window)};
  entry.closing_flag = std::move(closing_flag);
  entry.attributes = std::move(attributes);
  // The entry is in the table before open_webview runs, and open_webview is given only the window
  // id.
  enter_window(state, window_id, std::move(entry));
  if (spec.webview) {
    open_webview(false, state, window_id, webview_id, std::move(*spec.webview));
  }
}

// The primary display's scale; 1.0 without one.
double primary_scale() {
  auto display = EngineRef<cef_display_t>::adopt(cef_display_get_primary());
  if (!display) {
    return 1.0;
  }
  return checked_scale_factor(call_method(display.get(), &cef_display_t::get_device_scale_factor));
}

// Always in DIP, whatever unit the attributes use; 800 x 600 at (0, 0) when they give none.
cef_rect_t browser_window_bounds(const ThreadSafeCell<WindowAttributes>& attributes) {
  const double scale = primary_scale();
  // Size and position are read from the cell separately, one read each.
  auto [width, height] = read_window_attributes(attributes, [&](const WindowAttributes& a) {
    if (!a.inner_size) {
      return std::pair{800.0, 600.0};
    }
    if (const auto* logical = std::get_if<wendra::LogicalSize>(&*a.inner_size)) {
      return std::pair{logical->width, logical->height};
    }
    const auto& physical = std::get<wendra::PhysicalSize>(*a.inner_size);
    return std::pair{physical.width / scale, physical.height / scale};
  });
  auto [x, y] = read_window_attributes(attributes, [&](const WindowAttributes& a) {
    if (!a.position) {
      return std::pair{0.0, 0.0};
    }
    if (const auto* logical = std::get_if<wendra::LogicalPosition>(&*a.position)) {
      return std::pair{logical->x, logical->y};
    }
    const auto& physical = std::get<wendra::PhysicalPosition>(*a.position);
    return std::pair{physical.x / scale, physical.y / scale};
  });
  // Example: a PhysicalSize of 1600 x 1200 at scale 2.0 gives 800 x 600; a PhysicalPosition of
  // (301, 0) gives (150.5, 0) before round_to_i32.
  return {round_to_i32(x), round_to_i32(y), round_to_i32(width), round_to_i32(height)};
}

void open_browser_window(const SharedRuntimeState& state, std::uint32_t window_id,
                         std::uint32_t webview_id, wendra::NewWindowSpec spec) {
  if (!spec.webview) {
    // A browser window is only its browser, so a spec without a web view is fatal.
    sigmo::fatal(kBrowserWindowWithoutWebviewMessage);
  }
  wendra::NewWebviewSpec& webview = *spec.webview;
  BrowserParts parts = prepare_browser(state, window_id, false, webview);
  ThreadSafeCell<WindowAttributes> attributes(std::move(spec.attributes));
  cef_window_info_t info{};
  // The engine's C structs carry their own size in this field.
  info.size = sizeof info;
  info.bounds = browser_window_bounds(attributes);
  // Created synchronously: the browser exists, or creation has failed, when the call returns.
  auto browser = EngineRef<cef_browser_t>::adopt(cef_browser_host_create_browser_sync(
      &info, parts.client.reference_for_engine(), parts.start_url.get(), &parts.settings, nullptr,
      parts.request_context.reference_for_engine()));
  if (!browser) {
    std::cerr << "Failed to create browser" << std::endl;
    // Nothing will ever close this window: with no other window the application is asked to
    // exit now rather than left running without one.
    if (no_window_left(state)) {
      run_exit_handshake(state, std::nullopt);
    }
    return;
  }
  WebviewEntry entry;
  entry.label = std::move(webview.label);
  entry.kind = ChildBrowser{std::move(browser)};
  // Filled from the id of the browser just placed in this entry.
  entry.browser_id_cell = ThreadSafeCell<std::int32_t>(entry.browser_id());
  entry.protocol_table = parts.protocol_table;
  entry.init_scripts = parts.init_scripts;
  entry.webview_id = webview_id;
  WindowEntry window;
  window.label = std::move(spec.label);
  // BrowserWindow holds no engine window, so window changes skip it.
  window.kind = BrowserWindow{};
  window.attributes = std::move(attributes);
  // The window's only web view is the browser just created.
  window.webviews.push_back(std::move(entry));
  enter_window(state, window_id, std::move(window));
}

} // namespace

void open_window(const SharedRuntimeState& state, std::uint32_t window_id, std::uint32_t webview_id,
                 wendra::NewWindowSpec spec) {
  assert_ui_thread();
  if (!windows_may_open()) {
    return; // asked for before the loop ended, run by the shutdown: made no more
  }
  // window_attributes_from_config always sets browser_window false, so only attributes built
  // elsewhere reach the browser path.
  if (spec.attributes.browser_window) {
    open_browser_window(state, window_id, webview_id, std::move(spec));
  } else {
    open_views_window(state, window_id, webview_id, std::move(spec));
  }
}

namespace {

// The ids of a window to create, drawn window first.
struct DrawnIds {
  std::uint32_t window_id = 0;
  std::uint32_t webview_id = 0; // 0 without a pending web view
};

// The window id is drawn first and the web view id only when the spec has a web view; both are
// drawn before windows_may_open is checked, so a refused request still uses them up.
DrawnIds draw_ids(const SharedRuntimeState& state, const wendra::NewWindowSpec& spec) {
  DrawnIds ids;
  ids.window_id = state.next_window_id.draw();
  if (spec.webview) {
    ids.webview_id = state.next_webview_id.draw();
  }
  return ids;
}

// What the pending window tells of the result, read before the pending window is moved on.
struct PendingParts {
  std::string label;
  bool has_webview = false;
  bool use_https_scheme = false;
};

PendingParts pending_parts(const wendra::NewWindowSpec& spec) {
  // use_https_scheme is false without a web view.
  return {spec.label, spec.webview.has_value(),
          spec.webview && spec.webview->attributes.use_https_scheme};
}

CreatedWindow created_window(const UiDispatchHandle& handle, DrawnIds ids, PendingParts parts) {
  CreatedWindow created;
  // The window dispatcher and the web view dispatcher each get their own clone of the UI dispatch
  // handle.
  created.dispatcher = WindowDispatcher{clone_ui_dispatch_handle(handle), ids.window_id};
  created.window_id = ids.window_id;
  if (parts.has_webview) {
    created.webview =
        CreatedWebview{parts.label,
                       WebviewDispatcher{clone_ui_dispatch_handle(handle),
                                         WebviewWindowCell(ids.window_id), ids.webview_id},
                       parts.use_https_scheme};
  }
  // Moved only after CreatedWebview above has copied the label.
  created.label = std::move(parts.label);
  return created;
}

} // namespace

sigmo::Result<CreatedWindow, wendra::RuntimeError>
runtime_create_window(const UiDispatchHandle& handle, wendra::NewWindowSpec spec,
                      UniqueTask creation_hook) {
  PendingParts parts = pending_parts(spec);
  const DrawnIds ids = draw_ids(handle.state, spec);
  if (!windows_may_open()) {
    // A refusal returns only the error; the ids drawn above go unused.
    return sigmo::Err{wendra::RuntimeError::failed_to_send_message()};
  }
  open_window(handle.state, ids.window_id, ids.webview_id, std::move(spec));
  creation_hook = UniqueTask{}; // released uncalled
  return created_window(handle, ids, std::move(parts));
}

sigmo::Result<CreatedWindow, wendra::RuntimeError> runtime_create_window(const CefRuntime& runtime,
                                                                         wendra::NewWindowSpec spec,
                                                                         UniqueTask creation_hook) {
  // Forwards to the handle overload with the runtime's handle.
  return runtime_create_window(runtime.handle, std::move(spec), std::move(creation_hook));
}

sigmo::Result<CreatedWindow, wendra::RuntimeError>
post_create_window(const UiDispatchHandle& handle, wendra::NewWindowSpec spec,
                   UniqueTask creation_hook) {
  PendingParts parts = pending_parts(spec);
  const DrawnIds ids = draw_ids(handle.state, spec);
  if (!windows_may_open()) {
    return sigmo::Err{wendra::RuntimeError::failed_to_send_message()};
  }
  // The spec and the hook travel with the message; the window opens later on the UI thread, where
  // open_window checks windows_may_open again.
  PostResult posted = post_to_ui_thread(
      handle, UiMessage{UiMessage::OpenWindow{std::move(spec), std::move(creation_hook),
                                              ids.window_id, ids.webview_id}});
  if (!posted.ok()) {
    // A failed post returns its error, and no dispatchers are made.
    return sigmo::Err{std::move(posted).error()};
  }
  return created_window(handle, ids, std::move(parts));
}

} // namespace runtime
