/*
 * Builds engine windows and browsers for the window tests and records them in the shared window
 * table. The delegate fills every slot with a do-nothing answer except two: `can_close` and
 * `on_window_destroyed`. Those two read a payload holding the shared state, the window's id, the
 * entry's closing flag and its attributes cell. Each helper draws its id from the state's counters
 * and writes its entry or web view under the table's write lock. Web view entries keep the browser
 * id that was read when the browser was created.
 */
#include "window_fixture.h"

#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace runtime::testing_support {
namespace {

// Engine objects passed in are the slot's to release; records and out-parameters are not.
template <class T> void release_argument(T argument) {
  // Only pointers to mutable objects are candidates, so const record pointers such as `const
  // cef_rect_t*` are passed over at compile time.
  if constexpr (std::is_pointer_v<T> && !std::is_const_v<std::remove_pointer_t<T>>) {
    // The `base` member test separates reference-counted engine objects from plain structs and
    // out-parameters such as `int*`, which have no such member.
    if constexpr (requires { argument->base; }) {
      engine_release(argument);
    }
  }
}

// `Self` is kept apart from `Args`, so the handler's own pointer is never released; only the other
// arguments are. The answer is value-initialised: 0 for an `int` slot, null for a handler getter,
// and a zeroed struct for a size slot (for example a 0x0 `cef_size_t`).
template <class R, class Self, class... Args> R nothing(Self, Args... arguments) noexcept {
  (release_argument(arguments), ...);
  // Void slots such as `on_focus` return nothing; the branch keeps `R{}` from being formed for
  // `void`.
  if constexpr (!std::is_void_v<R>) {
    return R{};
  }
}

// The empty answer for a slot of this type; the engine refuses tables with empty slots.
template <class R, class Self, class... Args>
auto empty_answer(R (*)(Self, Args...)) -> R (*)(Self, Args...) {
  // The parameter is used only for its type. The slot being filled is still null when passed, and
  // its value is never read.
  return &nothing<R, Self, Args...>;
}

// The data that the two real delegate slots read, moved into the handler block by `make_handler`.
struct DelegatePayload {
  SharedRuntimeState state;
  std::uint32_t window_id = 0;
  // A copy of the entry's `closing_flag` pointer, so this flag and the table entry's flag are the
  // same object.
  std::shared_ptr<std::atomic<bool>> closing;
  ThreadSafeCell<wendra::WindowAttributes> attributes;
};

using Delegate = HandlerBlock<cef_window_delegate_t, DelegatePayload>;

// Allows the close (1) when a close is already under way. Refuses it (0) when the window's
// `closable` attribute is false; an unset attribute counts as true. Otherwise it lets
// `close_prevented` decide, as a close asked for by the user. Example: with `closable` unset and
// no listener preventing it, the answer is 1.
int can_close(cef_window_delegate_t* self, cef_window_t* window) noexcept {
  sigmo::EngineCallbackScope scope;
  // The engine passes the window argument for the slot to release; it is released first, before
  // any early return.
  engine_release(window);
  const DelegatePayload& p = payload_of<DelegatePayload>(self);
  if (p.closing->load()) {
    return 1;
  }
  const bool closable = p.attributes.with_read(
      [](const wendra::WindowAttributes& a) { return a.closable.value_or(true); });
  if (!closable) {
    return 0;
  }
  return close_prevented(p.window_id, p.state.windows, p.state.app_event_callback,
                         CloseAskedBy::User)
             ? 0
             : 1;
}

// Releases the engine's window argument, then hands the id and shared state to `on_window_gone`,
// which reports the window gone.
void on_window_destroyed(cef_window_delegate_t* self, cef_window_t* window) noexcept {
  sigmo::EngineCallbackScope scope;
  engine_release(window);
  const DelegatePayload& p = payload_of<DelegatePayload>(self);
  on_window_gone(p.window_id, p.state);
}

// Releases each argument in turn; `on_process_message_received` uses it for its browser, frame and
// message.
template <class... Views> void release_all(Views*... views) {
  (engine_release(views), ...);
}

// Starts from a zeroed table, fills every slot, and leaves real behaviour only in `can_close` and
// `on_window_destroyed`. The payload is moved into the handler block, and the caller adopts the
// returned reference.
cef_window_delegate_t* make_delegate(DelegatePayload payload) {
  cef_window_delegate_t d{};
  // The view delegate sits two `base` levels down, under the panel level. No slots are set on the
  // panel level.
  cef_view_delegate_t& v = d.base.base;
  v.get_preferred_size = empty_answer(v.get_preferred_size);
  v.get_minimum_size = empty_answer(v.get_minimum_size);
  v.get_maximum_size = empty_answer(v.get_maximum_size);
  v.get_height_for_width = empty_answer(v.get_height_for_width);
  v.on_parent_view_changed = empty_answer(v.on_parent_view_changed);
  v.on_child_view_changed = empty_answer(v.on_child_view_changed);
  v.on_window_changed = empty_answer(v.on_window_changed);
  v.on_layout_changed = empty_answer(v.on_layout_changed);
  v.on_focus = empty_answer(v.on_focus);
  v.on_blur = empty_answer(v.on_blur);
  v.on_theme_changed = empty_answer(v.on_theme_changed);
  d.on_window_created = empty_answer(d.on_window_created);
  d.on_window_closing = empty_answer(d.on_window_closing);
  d.on_window_destroyed = &on_window_destroyed;
  d.on_window_activation_changed = empty_answer(d.on_window_activation_changed);
  d.on_window_bounds_changed = empty_answer(d.on_window_bounds_changed);
  d.on_window_fullscreen_transition = empty_answer(d.on_window_fullscreen_transition);
  d.get_parent_window = empty_answer(d.get_parent_window);
  d.is_window_modal_dialog = empty_answer(d.is_window_modal_dialog);
  d.get_initial_bounds = empty_answer(d.get_initial_bounds);
  d.get_initial_show_state = empty_answer(d.get_initial_show_state);
  d.is_frameless = empty_answer(d.is_frameless);
  d.with_standard_window_buttons = empty_answer(d.with_standard_window_buttons);
  d.get_titlebar_height = empty_answer(d.get_titlebar_height);
  d.accepts_first_mouse = empty_answer(d.accepts_first_mouse);
  d.can_resize = empty_answer(d.can_resize);
  d.can_maximize = empty_answer(d.can_maximize);
  d.can_minimize = empty_answer(d.can_minimize);
  d.can_close = &can_close;
  d.on_accelerator = empty_answer(d.on_accelerator);
  d.on_key_event = empty_answer(d.on_key_event);
  d.on_theme_colors_changed = empty_answer(d.on_theme_colors_changed);
  d.get_window_runtime_style = empty_answer(d.get_window_runtime_style);
  d.get_linux_window_properties = empty_answer(d.get_linux_window_properties);
  return make_handler(d, std::move(payload));
}

// Only `size` is set. Every other setting stays zero, which leaves each one at its default state.
cef_browser_settings_t browser_settings() {
  cef_browser_settings_t settings{};
  settings.size = sizeof(settings);
  return settings;
}

// A failed `ASSERT_NE` records a fatal failure and returns only from the lambda, so the entry is
// dropped and the caller carries on.
void insert_webview(const SharedRuntimeState& state, std::uint32_t window_id, WebviewEntry entry) {
  state.windows.with_write([&](WindowTable& table) {
    WindowEntry* window = find_window(table, window_id);
    ASSERT_NE(window, nullptr);
    window->webviews.push_back(std::move(entry));
  });
}

} // namespace

// A fresh client on each call. Every handler getter answers null, and process messages are
// released and reported as unhandled (0).
cef_client_t* make_test_client() {
  cef_client_t c{};
  c.get_audio_handler = empty_answer(c.get_audio_handler);
  c.get_command_handler = empty_answer(c.get_command_handler);
  c.get_context_menu_handler = empty_answer(c.get_context_menu_handler);
  c.get_dialog_handler = empty_answer(c.get_dialog_handler);
  c.get_display_handler = empty_answer(c.get_display_handler);
  c.get_download_handler = empty_answer(c.get_download_handler);
  c.get_drag_handler = empty_answer(c.get_drag_handler);
  c.get_find_handler = empty_answer(c.get_find_handler);
  c.get_focus_handler = empty_answer(c.get_focus_handler);
  c.get_frame_handler = empty_answer(c.get_frame_handler);
  c.get_permission_handler = empty_answer(c.get_permission_handler);
  c.get_jsdialog_handler = empty_answer(c.get_jsdialog_handler);
  c.get_keyboard_handler = empty_answer(c.get_keyboard_handler);
  c.get_life_span_handler = empty_answer(c.get_life_span_handler);
  c.get_load_handler = empty_answer(c.get_load_handler);
  c.get_print_handler = empty_answer(c.get_print_handler);
  c.get_render_handler = empty_answer(c.get_render_handler);
  c.get_request_handler = empty_answer(c.get_request_handler);
  // A capture-free lambda converts to the slot's plain function pointer.
  c.on_process_message_received = [](cef_client_t*, cef_browser_t* browser, cef_frame_t* frame,
                                     cef_process_id_t, cef_process_message_t* message) noexcept {
    release_all(browser, frame, message);
    return 0;
  };
  return make_handler(c, 0);
}

// The delegate payload copies `entry.closing_flag` and `entry.attributes` before `entry` is moved
// into the table, because the members are left moved-from after the move.
std::uint32_t open_views_window(const SharedRuntimeState& state, std::string label,
                                wendra::WindowAttributes attributes) {
  const std::uint32_t id = state.next_window_id.draw();
  WindowEntry entry;
  entry.label = std::move(label);
  entry.attributes = ThreadSafeCell<wendra::WindowAttributes>(std::move(attributes));
  EngineRef<cef_window_delegate_t> delegate = EngineRef<cef_window_delegate_t>::adopt(
      make_delegate(DelegatePayload{state, id, entry.closing_flag, entry.attributes}));
  // Registered before the engine can report anything about the window.
  state.windows.with_write([&](WindowTable& table) { table.emplace(id, std::move(entry)); });
  // `hand_over` passes the delegate's reference to the engine's create call.
  EngineRef<cef_window_t> window =
      EngineRef<cef_window_t>::adopt(cef_window_create_top_level(delegate.hand_over()));
  // `EXPECT_TRUE` does not stop the helper, so a failed create still records a `ViewsWindow`
  // holding an empty reference.
  EXPECT_TRUE(window);
  state.windows.with_write(
      [&](WindowTable& table) { find_window(table, id)->kind = ViewsWindow{window}; });
  return id;
}

// Answers the window id, not the web view id. The web view is added to the window entry after the
// browser is created.
std::uint32_t open_browser_window(const SharedRuntimeState& state, std::string label) {
  const std::uint32_t id = state.next_window_id.draw();
  WindowEntry entry;
  // Copied, not moved, because `label` is moved again into the web view entry below.
  entry.label = label;
  state.windows.with_write([&](WindowTable& table) { table.emplace(id, std::move(entry)); });
  cef_window_info_t info{};
  info.size = sizeof(info);
  // A visible top-level native window, 800x600 at the screen origin.
  info.style = WS_VISIBLE;
  info.bounds = {0, 0, 800, 600};
  const EngineString url("about:blank");
  const cef_browser_settings_t settings = browser_settings();
  EngineRef<cef_browser_t> browser =
      EngineRef<cef_browser_t>::adopt(cef_browser_host_create_browser_sync(
          &info, make_test_client(), url.get(), &settings, nullptr, nullptr));
  WebviewEntry webview;
  webview.label = std::move(label);
  webview.webview_id = state.next_webview_id.draw();
  // The browser's identifier is read once, here, and stored in the cell.
  webview.browser_id_cell =
      ThreadSafeCell<std::int32_t>(call_method(browser.get(), &cef_browser_t::get_identifier));
  webview.kind = ChildBrowser{browser};
  insert_webview(state, id, std::move(webview));
  return id;
}

// Creates the browser view, reads the window's engine reference under the read lock, and adds the
// view to the window as a child view. It answers the new web view's id.
std::uint32_t add_browser_view(const SharedRuntimeState& state, std::uint32_t window_id,
                               std::string label) {
  const EngineString url("about:blank");
  const cef_browser_settings_t settings = browser_settings();
  EngineRef<cef_browser_view_t> view = EngineRef<cef_browser_view_t>::adopt(
      cef_browser_view_create(make_test_client(), url.get(), &settings, nullptr, nullptr, nullptr));
  EngineRef<cef_window_t> window = state.windows.with_read(
      [&](const WindowTable& table) { return find_window(table, window_id)->cef_window(); });
  // The view is passed as its `base` view only when `reference_for_engine` is true; otherwise null
  // is passed.
  call_method(&window.get()->base, &cef_panel_t::add_child_view,
              view.reference_for_engine() ? &view.get()->base : nullptr);
  WebviewEntry webview;
  webview.label = std::move(label);
  webview.webview_id = state.next_webview_id.draw();
  webview.kind = BrowserView{view};
  // `browser_id()` reads through `kind`, so the `BrowserView` must be stored on the line above
  // first.
  webview.browser_id_cell = ThreadSafeCell<std::int32_t>(webview.browser_id());
  const std::uint32_t webview_id = webview.webview_id;
  insert_webview(state, window_id, std::move(webview));
  return webview_id;
}

// The child browser's native window is parented to the Views window's native handle. `pixels`
// gives its bounds in that parent's coordinates.
std::uint32_t add_child_browser(const SharedRuntimeState& state, std::uint32_t window_id,
                                std::string label, cef_rect_t pixels) {
  EngineRef<cef_window_t> window = state.windows.with_read(
      [&](const WindowTable& table) { return find_window(table, window_id)->cef_window(); });
  cef_window_info_t info{};
  info.size = sizeof(info);
  // `WS_CHILD` makes `bounds` relative to `parent_window`'s client area, not the screen.
  info.style = WS_CHILD | WS_VISIBLE;
  info.bounds = pixels;
  info.parent_window = call_method(window.get(), &cef_window_t::get_window_handle);
  const EngineString url("about:blank");
  const cef_browser_settings_t settings = browser_settings();
  EngineRef<cef_browser_t> browser =
      EngineRef<cef_browser_t>::adopt(cef_browser_host_create_browser_sync(
          &info, make_test_client(), url.get(), &settings, nullptr, nullptr));
  WebviewEntry webview;
  webview.label = std::move(label);
  webview.webview_id = state.next_webview_id.draw();
  webview.browser_id_cell =
      ThreadSafeCell<std::int32_t>(call_method(browser.get(), &cef_browser_t::get_identifier));
  webview.kind = ChildBrowser{browser};
  const std::uint32_t webview_id = webview.webview_id;
  insert_webview(state, window_id, std::move(webview));
  return webview_id;
}

// Answers a copy. For a missing entry it records a non-fatal failure and answers a default
// `WebviewEntry`, so the test can go on.
WebviewEntry webview(const SharedRuntimeState& state, std::uint32_t window_id,
                     std::uint32_t webview_id) {
  std::optional<WebviewEntry> found = read_webview_entry(state, window_id, webview_id);
  EXPECT_TRUE(found.has_value());
  return found ? std::move(*found) : WebviewEntry{};
}

// Looks the id up under the read lock; a removed window answers false.
bool window_exists(const SharedRuntimeState& state, std::uint32_t window_id) {
  return state.windows.with_read(
      [&](const WindowTable& table) { return find_window(table, window_id) != nullptr; });
}

} // namespace runtime::testing_support
