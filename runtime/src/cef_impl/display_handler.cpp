/*
 * Builds the engine's display handler, whose title-change slot passes each new page title, as
 * UTF-8, to a shared observer stored in the handler's payload. The address-change slot only gives
 * back the references it was handed. Every other slot uses a generic default that releases the
 * browser and either returns nothing or returns 0. make_handler joins the slot table with the
 * payload, and DisplayHandler::of(self) recovers that payload inside each callback.
 */
#include "runtime/cef_impl/display_handler.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"

#include <utility>

namespace runtime {
namespace {

struct DisplayPayload {
  // May be empty, in which case title changes are dropped.
  SharedTitleObserver title_observer;
};

using DisplayHandler = HandlerBlock<cef_display_handler_t, DisplayPayload>;

void on_address_change(cef_display_handler_t* /*self*/, cef_browser_t* browser, cef_frame_t* frame,
                       const cef_string_t* /*url*/) noexcept {
  // Both references come in counted and are released at once, so that neither leaks.
  engine_release(frame);
  engine_release(browser);
}

void on_title_change(cef_display_handler_t* self, cef_browser_t* browser,
                     const cef_string_t* title) noexcept {
  sigmo::EngineCallbackScope scope;
  // Adopting the browser releases its reference when the callback returns, on every path.
  auto owned_browser = EngineRef<cef_browser_t>::adopt(browser);
  const SharedTitleObserver& observer = DisplayHandler::of(self)->payload.title_observer;
  // The title passes through read_engine_string, so a title that does not convert reaches the
  // observer as an empty string.
  if (title != nullptr && observer) {
    (*observer)(read_engine_string(title));
  }
}

// Slots whose only argument to release is the browser: a notification answers nothing, a query
// answers 0, which leaves the event to the engine.
template <class... Rest>
constexpr auto notify = &default_release_callback<cef_display_handler_t, cef_browser_t, Rest...>;
template <class... Rest>
constexpr auto leave_to_engine =
    &default_release_return_zero<int, cef_display_handler_t, cef_browser_t, Rest...>;

} // namespace

cef_display_handler_t* make_display_handler(SharedTitleObserver title_observer) {
  // Zero-initialized, so any slot not set below stays null.
  cef_display_handler_t slots{};
  slots.on_address_change = &on_address_change;
  slots.on_title_change = &on_title_change;
  slots.on_favicon_urlchange = notify<cef_string_list_t>;
  slots.on_fullscreen_mode_change = notify<int>;
  slots.on_tooltip = leave_to_engine<cef_string_t*>;
  slots.on_status_message = notify<const cef_string_t*>;
  slots.on_console_message =
      leave_to_engine<cef_log_severity_t, const cef_string_t*, const cef_string_t*, int>;
  slots.on_auto_resize = leave_to_engine<const cef_size_t*>;
  slots.on_loading_progress_change = notify<double>;
  slots.on_cursor_change = leave_to_engine<void*, int>;
  slots.on_media_access_change = notify<int, int>;
  slots.on_contents_bounds_change = leave_to_engine<const cef_rect_t*>;
  slots.get_root_window_screen_rect = leave_to_engine<cef_rect_t*>;
  return make_handler(slots, DisplayPayload{std::move(title_observer)});
}

} // namespace runtime
