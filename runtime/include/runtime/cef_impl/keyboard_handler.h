// The keyboard handler of one browser (`KeyboardHandler`, a `cef_keyboard_handler_t`): unless
// developer tools are allowed, the raw key-downs of F12 and Ctrl+Shift+I are consumed, so the
// engine's developer tools stay out of the user's reach. UI thread; the payload is fixed when
// built.
#pragma once

#include "cef_api/cef_api.h"

namespace runtime {

cef_keyboard_handler_t* make_keyboard_handler(bool developer_tools_allowed);

// Whether the key event is one of the two developer-tools shortcuts as the handler consumes
// them: a raw key-down of F12 with any modifiers, or of I with Control and Shift (and any other).
bool is_developer_tools_shortcut(const cef_key_event_t& event);

} // namespace runtime
