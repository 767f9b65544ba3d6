// The engine's delegate of a web view shown in a browser view (`BrowserViewDelegate`, a
// `cef_browser_view_delegate_t`): it records the identifier of the browser the engine made for the
// web view in the web view's browser-id cell (through which custom-protocol serving finds the web
// view of a request), chooses the browser's runtime style, and leaves every other view event to the
// engine.
//
// The engine calls the slots on its UI thread; the cell is written under its write lock and read
// elsewhere under its read lock. The payload is fixed when built.
#pragma once

#include "runtime/thread_safe_cell.h"

#include "cef_api/cef_api.h"

#include <cstdint>

namespace runtime {

// Shares the cell; `chrome_style` set asks for the Chrome runtime style, clear for Alloy.
cef_browser_view_delegate_t*
make_browser_view_delegate(ThreadSafeCell<std::int32_t> browser_id_cell, bool chrome_style);

} // namespace runtime
