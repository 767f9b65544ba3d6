// The payloads of window and browser-view objects, and the casts between the Views types
// (a window and a browser view are views; their delegates are view delegates).
#pragma once

#include "core/engine_object.h"
#include "core/geometry.h"
#include "views/window_state.h"

#include <memory>
#include <string>

namespace cef_engine {

struct WindowData : Payload {
  std::shared_ptr<WindowState> state;
  explicit WindowData(std::shared_ptr<WindowState> s) : state(std::move(s)) {}
};

struct BrowserViewData : Payload {
  std::shared_ptr<BrowserViewState> state;
  explicit BrowserViewData(std::shared_ptr<BrowserViewState> s) : state(std::move(s)) {}
};

inline cef_view_delegate_t* view_delegate(cef_window_delegate_t* d) {
  return reinterpret_cast<cef_view_delegate_t*>(d);
}
inline cef_view_delegate_t* view_delegate(cef_browser_view_delegate_t* d) {
  return reinterpret_cast<cef_view_delegate_t*>(d);
}
inline cef_view_t* as_view(cef_window_t* w) {
  return reinterpret_cast<cef_view_t*>(w);
}
inline cef_view_t* as_view(cef_browser_view_t* v) {
  return reinterpret_cast<cef_view_t*>(v);
}

// A window method's entry: the call checked and logged; null when the window has closed.
inline std::shared_ptr<WindowState> open_window(const void* self, std::string_view method,
                                                std::string arguments = {}) {
  auto* data = enter<WindowData>(self, method, ThreadRule::Ui, std::move(arguments));
  if (data == nullptr || data->state->life == Life::Closed) {
    return nullptr;
  }
  return data->state;
}

// The slots every view has: a window's and a browser view's tables start with them.
extern const cef_view_t kViewSlots;

} // namespace cef_engine
