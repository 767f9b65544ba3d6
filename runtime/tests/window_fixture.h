// What the window tests need before window creation and the window delegate exist: a minimal
// window delegate (its close answer follows the runtime's close sequence, its destroyed entry
// reports the window gone), a client without handlers, and helpers that make engine windows
// and browsers and register their entries. UI thread.
#pragma once

#include "runtime/cef_impl/window_entry.h"
#include "runtime/lib/shared_state.h"

#include "cef_api/cef_api.h"
#include "wendra/window_attributes.h"

#include <cstdint>
#include <string>

namespace runtime::testing_support {

cef_client_t* make_test_client();

// A Views window with the minimal delegate, registered under a fresh id; answers the id.
std::uint32_t open_views_window(const SharedRuntimeState& state, std::string label,
                                wendra::WindowAttributes attributes = {});

// A browser window entry: no engine window, one native top-level browser as its web view.
std::uint32_t open_browser_window(const SharedRuntimeState& state, std::string label);

// A browser view added to the window's root view; its browser-id cell holds its browser's id.
std::uint32_t add_browser_view(const SharedRuntimeState& state, std::uint32_t window_id,
                               std::string label);

// A native child browser in the window's native window, placed at `pixels`.
std::uint32_t add_child_browser(const SharedRuntimeState& state, std::uint32_t window_id,
                                std::string label, cef_rect_t pixels);

// The web view's entry, copied out of the table.
WebviewEntry webview(const SharedRuntimeState& state, std::uint32_t window_id,
                     std::uint32_t webview_id);

bool window_exists(const SharedRuntimeState& state, std::uint32_t window_id);

} // namespace runtime::testing_support
