// Web-view creation: a browser of the engine inside an existing Views window, recorded as a
// web view of that window. The window's first web view is a browser view in the window's view
// tree; every web view added later is a native child browser in the window's native window.
//
// UI thread only. The table is read for the first lookup and written to append the entry; no
// lock is held while the engine creates the browser (its callbacks take the locks themselves).
#pragma once

#include "runtime/lib/shared_state.h"

#include "wendra/pending.h"

#include <cstdint>

namespace runtime {

inline constexpr const char* kBrowserViewFailedMessage = "Failed to create browser view";

// Nothing is answered: success shows as the new entry; a missing window and a browser the engine
// does not create are reported on standard error; a browser view it does not create is fatal.
void open_webview(bool as_child, const SharedRuntimeState& state, std::uint32_t window_id,
                  std::uint32_t webview_id, wendra::NewWebviewSpec spec);

} // namespace runtime
