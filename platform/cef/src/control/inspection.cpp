// Test control's inspection of windows and browsers.
#include "control/inspection.h"
#include "browser/browser_state.h"
#include "cef_sim/control.h"

#include "core/engine_strings.h"
#include "views/display.h"
#include "views/registry.h"
#include "views/window_model.h"

#include <win32_sim/control.h>

namespace cef_engine {

// Builds one WindowInfo per entry of all_windows(), in that order. A window with no display index
// gets -1, and icon scales are listed only when image_representations yields a value.
std::vector<cef_sim::WindowInfo> window_infos() {
  std::vector<cef_sim::WindowInfo> infos;
  for (const auto& w : all_windows()) {
    cef_sim::WindowInfo info;
    info.handle = w->hwnd;
    info.bounds = w->bounds;
    info.client_area = client_area(*w);
    std::optional<std::size_t> display = display_index_of(*w);
    info.display = display ? static_cast<int>(*display) : -1;
    info.visible = w->visible;
    info.active = w->active;
    info.minimized = w->minimized;
    info.maximized = w->maximized;
    info.fullscreen = w->fullscreen;
    info.always_on_top = w->always_on_top;
    info.focusable = w->focusable;
    info.frameless = w->frameless;
    info.title = to_utf8(w->title);
    if (auto icon = image_representations(w->icon.get())) {
      for (const ImageRepresentation& rep : *icon) {
        info.icon_scales.push_back(rep.scale);
      }
    }
    info.background = w->background;
    for (const auto& [object, view] : w->children) {
      // A child view with no browser is listed as id 0.
      info.child_browsers.push_back(view->browser ? view->browser->id : 0);
    }
    // Both flags come from `life`, so an open window has both false.
    info.closing = w->life == Life::Closing;
    info.closed = w->life == Life::Closed;
    infos.push_back(std::move(info));
  }
  return infos;
}

std::vector<cef_sim::BrowserInfo> browser_infos() {
  std::vector<cef_sim::BrowserInfo> infos;
  for (const auto& b : all_browsers()) {
    cef_sim::BrowserInfo info;
    info.id = b->id;
    info.popup = b->popup;
    info.runtime_style = b->runtime_style;
    const BrowserSettings& s = b->settings;
    info.settings = {s.size,
                     s.windowless_frame_rate,
                     s.default_encoding,
                     s.javascript,
                     s.javascript_close_windows,
                     s.javascript_access_clipboard,
                     s.background_color};
    info.in_view = b->view != nullptr;
    // The browser's mutex covers the reads from here to the end. `settings` and `view` are read
    // before it is taken.
    MutexLock lock(b->mutex);
    info.valid = b->life != Life::Closed;
    info.closing = b->life == Life::Closing;
    info.host = b->host_window;
    // win32_sim is asked only for a nonzero host. Without a snapshot, host_visible keeps its
    // default.
    if (auto snapshot = info.host ? win32_sim::window(info.host) : std::nullopt) {
      info.host_visible = (snapshot->style & WS_VISIBLE) != 0;
    }
    info.own_request_context = static_cast<bool>(b->context);
    info.zoom = b->zoom;
    info.focused = b->focused;
    info.prints = b->prints;
    for (const auto& url : b->history) {
      info.history.push_back(to_utf8(url));
    }
    info.url = to_utf8(b->url);
    infos.push_back(std::move(info));
  }
  return infos;
}

} // namespace cef_engine
