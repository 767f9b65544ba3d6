// The display handler of one browser (`DisplayHandler`, a `cef_display_handler_t`), built only for
// a web view with a title observer: every title change goes to that observer; every other display
// event is left to the engine. The engine calls the slots on its UI thread; the payload is fixed
// when built.
#pragma once

#include "runtime/cef_impl/webview_callbacks.h"

#include "cef_api/cef_api.h"

namespace runtime {

cef_display_handler_t* make_display_handler(SharedTitleObserver title_observer);

} // namespace runtime
