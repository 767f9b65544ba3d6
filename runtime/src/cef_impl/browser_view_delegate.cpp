/*
 * Builds the browser-view delegate for a webview's view. When the browser is created, it writes
 * the browser's identifier into the thread-safe cell it was given. It gives popups no delegate and
 * answers the runtime style from a flag fixed at creation. Every other slot either comes from the
 * default view slots or releases its arguments and answers zero. The cell and the flag live in the
 * delegate's payload, which each callback reaches through payload().
 */
#include "runtime/cef_impl/browser_view_delegate.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/view_delegate_slots.h"

#include <utility>

namespace runtime {
namespace {

struct BrowserViewDelegatePayload {
  // Receives the created browser's identifier; until on_browser_created runs it keeps whatever
  // value it was built with.
  ThreadSafeCell<std::int32_t> browser_id_cell;
  bool chrome_style = false;
};

using BrowserViewDelegate = HandlerBlock<cef_browser_view_delegate_t, BrowserViewDelegatePayload>;

const BrowserViewDelegatePayload& payload(cef_browser_view_delegate_t* self) {
  return BrowserViewDelegate::of(self)->payload;
}

// ---- the view part: everything is left to the engine ----

// ---- the browser-view part ----

void on_browser_created(cef_browser_view_delegate_t* self, cef_browser_view_t* browser_view,
                        cef_browser_t* browser) noexcept {
  sigmo::EngineCallbackScope scope;
  // Both arguments are adopted, so their engine references are dropped when the function returns,
  // even on the null-browser path.
  auto owned_view = EngineRef<cef_browser_view_t>::adopt(browser_view);
  auto owned_browser = EngineRef<cef_browser_t>::adopt(browser);
  // A null browser leaves the cell untouched.
  if (owned_browser) {
    const int id = call_method(owned_browser.get(), &cef_browser_t::get_identifier);
    // Written through the cell's write access, since the id is read elsewhere through the same
    // cell.
    payload(self).browser_id_cell.with_write([id](std::int32_t& cell) { cell = id; });
  }
}

void on_browser_destroyed(cef_browser_view_delegate_t* /*self*/, cef_browser_view_t* browser_view,
                          cef_browser_t* browser) noexcept {
  release_arguments(browser_view, browser);
}

// A popup's browser view gets no delegate; its settings stay as the engine passed them.
cef_browser_view_delegate_t*
get_delegate_for_popup_browser_view(cef_browser_view_delegate_t* /*self*/,
                                    cef_browser_view_t* browser_view,
                                    const cef_browser_settings_t* /*settings*/,
                                    cef_client_t* client, int /*is_devtools*/) noexcept {
  release_arguments(browser_view, client);
  return nullptr;
}

int on_popup_browser_view_created(cef_browser_view_delegate_t* /*self*/,
                                  cef_browser_view_t* browser_view,
                                  cef_browser_view_t* popup_browser_view,
                                  int /*is_devtools*/) noexcept {
  release_arguments(browser_view, popup_browser_view);
  // Returning 0 leaves showing the popup to the engine.
  return 0;
}

cef_runtime_style_t get_browser_runtime_style(cef_browser_view_delegate_t* self) noexcept {
  // Fixed per delegate when make_browser_view_delegate is called.
  return payload(self).chrome_style ? CEF_RUNTIME_STYLE_CHROME : CEF_RUNTIME_STYLE_ALLOY;
}

using Delegate = cef_browser_view_delegate_t;
using ViewDelegate = cef_view_delegate_t;

} // namespace

cef_browser_view_delegate_t*
make_browser_view_delegate(ThreadSafeCell<std::int32_t> browser_id_cell, bool chrome_style) {
  Delegate slots{};
  // Base view slots are filled first, then the browser-view slots are set over the defaults.
  fill_default_view_slots(slots.base);
  slots.on_browser_created = &on_browser_created;
  slots.on_browser_destroyed = &on_browser_destroyed;
  slots.get_delegate_for_popup_browser_view = &get_delegate_for_popup_browser_view;
  slots.on_popup_browser_view_created = &on_popup_browser_view_created;
  // These default slots release their browser-view argument and answer zero.
  slots.get_chrome_toolbar_type = &default_release_return_zero<int, Delegate, cef_browser_view_t>;
  slots.use_frameless_window_for_picture_in_picture =
      &default_release_return_zero<int, Delegate, cef_browser_view_t>;
  slots.on_gesture_command = &default_release_return_zero<int, Delegate, cef_browser_view_t, int>;
  slots.get_browser_runtime_style = &get_browser_runtime_style;
  slots.allow_move_for_picture_in_picture =
      &default_release_return_zero<int, Delegate, cef_browser_view_t>;
  slots.accepts_first_mouse =
      &default_release_return_zero<cef_state_t, Delegate, cef_browser_view_t>;
  // The payload keeps the id cell and the style flag for as long as the delegate lives.
  return make_handler(slots, BrowserViewDelegatePayload{std::move(browser_id_cell), chrome_style});
}

} // namespace runtime
