// Test control's events on a browser: posted to the UI thread and run there while the
// browser is in the state the event needs; a pointer that is no browser is BadArgument.
#pragma once

#include "browser/browser_state.h"
#include "cef_api/cef_api.h"

#include <functional>
#include <memory>

namespace cef_engine {

enum class BrowserEvent {
  User,   // a user's action on the page: runs while the browser is open, logged as "user"
  Engine, // the engine's own event (renderer, DevTools): runs until the browser has closed
};

void post_browser_event(cef_browser_t* browser, const char* action, BrowserEvent kind,
                        std::function<void(const std::shared_ptr<BrowserState>&)> work);

} // namespace cef_engine
