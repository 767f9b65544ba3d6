/*
 * Builds a keyboard handler that, unless developer tools are allowed, consumes developer-tools
 * shortcuts before the engine acts on them. on_pre_key_event defers to
 * is_developer_tools_shortcut, which matches a raw key-down of kKeyF12 or of kKeyI with both
 * Control and Shift held. on_key_event uses the generic default, which releases the browser and
 * returns 0.
 */
#include "runtime/cef_impl/keyboard_handler.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"

namespace runtime {
namespace {

constexpr int kKeyF12 = 0x7B;
constexpr int kKeyI = 0x49;

struct KeyboardPayload {
  bool developer_tools_allowed = false;
};

using KeyboardHandler = HandlerBlock<cef_keyboard_handler_t, KeyboardPayload>;

int on_pre_key_event(cef_keyboard_handler_t* self, cef_browser_t* browser,
                     const cef_key_event_t* event, cef_event_handle_t /*os_event*/,
                     int* is_keyboard_shortcut) noexcept {
  engine_release(browser);
  if (KeyboardHandler::of(self)->payload.developer_tools_allowed || event == nullptr ||
      !is_developer_tools_shortcut(*event)) {
    // Returning 0 lets the engine handle the key as usual.
    return 0;
  }
  if (is_keyboard_shortcut != nullptr) {
    *is_keyboard_shortcut = 1;
  }
  // Returning 1 marks the key as handled here, so the engine does not act on it.
  return 1;
}

} // namespace

bool is_developer_tools_shortcut(const cef_key_event_t& event) {
  // Key-up and character events never match.
  if (event.type != KEYEVENT_RAWKEYDOWN) {
    return false;
  }
  if (event.windows_key_code == kKeyF12) {
    return true;
  }
  constexpr std::uint32_t kControlShift = EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN;
  // The mask checks only the two bits, so with Alt also held (SHIFT|CONTROL|ALT) the match still
  // succeeds.
  return event.windows_key_code == kKeyI && (event.modifiers & kControlShift) == kControlShift;
}

cef_keyboard_handler_t* make_keyboard_handler(bool developer_tools_allowed) {
  cef_keyboard_handler_t slots{};
  slots.on_pre_key_event = &on_pre_key_event;
  slots.on_key_event = &default_release_return_zero<int, cef_keyboard_handler_t, cef_browser_t,
                                                    const cef_key_event_t*, cef_event_handle_t>;
  return make_handler(slots, KeyboardPayload{developer_tools_allowed});
}

} // namespace runtime
