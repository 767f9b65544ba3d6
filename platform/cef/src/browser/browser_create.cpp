// The making of browsers: a browser view's browser, a native window's browser
// (cef_browser_host_create_browser_sync), a popup's native browser; each gets its host record,
// on_after_created and its first navigation (UI thread).
#include "browser/browser_create.h"

#include "browser/browser_objects.h"
#include "browser/browser_settings.h"
#include "browser/client_handlers.h"
#include "browser/close.h"
#include "browser/navigation.h"
#include "core/barrier.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/geometry.h"
#include "core/posting.h"
#include "views/browser_view.h"
#include "views/display.h"
#include "views/registry.h"

#include <win32_sim/control.h>

namespace cef_engine {
namespace {

// Logs the creation, then asks the client for its life-span handler through get_life_span_handler
// and calls that handler's on_after_created with the browser object passed through give.
void on_after_created(const BrowserState& b) {
  log_event("browser_created", {{"browser", b.id}, {"popup", b.popup}});
  with_handler(b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
               [&](cef_life_span_handler_t* h) {
                 call_slot(h, &cef_life_span_handler_t::on_after_created, "on_after_created", {},
                           give(b.browser));
               });
}

// Every message gets default processing. A host record reacts to its destruction only through the
// on_destroy hook set in make_host_record.
LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A host record; its destruction by anyone starts the browser's close (a close step).
HWND make_host_record(HWND parent, DWORD style, DWORD ex_style, RECT rect) {
  win32_sim::WindowSpec spec;
  spec.parent = parent;
  spec.style = style;
  spec.ex_style = ex_style;
  spec.rect = rect;
  spec.procedure = &host_procedure;
  spec.kind = "browser-host";
  // The hook captures only the destroyed handle, by value, and runs host_destroyed as a close
  // step. This is why a host's destruction by any party starts the browser's close.
  spec.on_destroy = [](HWND gone) { run_close_step([gone] { host_destroyed(gone); }); };
  // create_window's result is returned unchecked. cef_browser_host_create_browser_sync treats a
  // null result as a parent window that does not exist.
  return win32_sim::create_window(spec);
}

// Styles 0 to 2 pass through unchanged. Any other value is recorded as a BadArgument finding and
// replaced by 0. For example, 3 records "runtime style 3" and returns 0.
int checked_runtime_style(int style, const char* fn) {
  if (style < 0 || style > 2) {
    record(Finding::BadArgument, fn, "", "runtime style " + std::to_string(style));
    return 0;
  }
  return style;
}

// A new browser's host record, before anyone else sees the browser.
void set_host_window(BrowserState& b, HWND host) {
  // host_window is guarded by the browser's mutex because host_get_window_handle and
  // set_host_bounds read it under that lock.
  MutexLock lock(b.mutex);
  b.host_window = host;
}

} // namespace

void create_view_browser(const std::shared_ptr<BrowserViewState>& view, WindowState& window) {
  // The URL is moved out before the params are moved into new_browser, which leaves view->params
  // moved-from.
  std::u16string url = std::move(view->params.url);
  std::shared_ptr<BrowserState> b = new_browser(std::move(view->params));
  double scale = 1.0;
  // The scale is the window's dpi over 96, so 144 dpi gives 1.5. Without a window snapshot it
  // stays 1.0 and the bounds are used unscaled.
  if (auto snapshot = win32_sim::window(window.hwnd)) {
    scale = snapshot->dpi / 96.0;
  }
  HWND host = make_host_record(window.hwnd, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                               pixel_rect(view->bounds, scale));
  // WS_VISIBLE in the style is overridden at once by the view's own visibility flag.
  win32_sim::set_visible(host, view->visible);
  set_host_window(*b, host);
  b->view = view;
  // keep_view holds the browser view object for as long as the browser lives;
  // release_browser_objects resets it.
  b->keep_view = Kept<cef_browser_view_t>::add(view->self);
  view->browser = b;
  // The browser is registered before either callback runs. on_browser_created, if a delegate
  // exists, precedes on_after_created, and both precede the initial navigation.
  register_browser(b);
  if (view->delegate) {
    call_slot(view->delegate.get(), &cef_browser_view_delegate_t::on_browser_created,
              "on_browser_created", {}, give(view->self), give(b->browser));
  }
  on_after_created(*b);
  post_initial_navigation(b, std::move(url));
  // The view was laid out before it had a browser: the content backend, which knows the browser
  // from the line above on, learns where its host window is.
  set_host_bounds(*b, pixel_rect(view->bounds, scale), view->visible);
}

std::shared_ptr<BrowserState> create_native_popup(const cef_window_info_t& info,
                                                  BrowserParams params) {
  // A popup's host is a top-level record, so its bounds are scaled by the primary display's scale
  // rather than by a parent window's dpi.
  double scale = display_scale(primary_display());
  HWND host = make_host_record(nullptr, info.style, info.ex_style, pixel_rect(info.bounds, scale));
  win32_sim::set_visible(host, (info.style & WS_VISIBLE) != 0);
  // The URL is copied, not moved, because params is moved into new_browser on the next line.
  std::u16string url = params.url;
  std::shared_ptr<BrowserState> b = new_browser(std::move(params));
  b->native_top_level = true;
  set_host_window(*b, host);
  register_browser(b);
  on_after_created(*b);
  post_initial_navigation(b, std::move(url));
  return b;
}

} // namespace cef_engine

using namespace cef_engine;

extern "C" {

cef_browser_view_t* cef_browser_view_create(cef_client_t* client, const cef_string_t* url,
                                            const cef_browser_settings_t* settings,
                                            cef_dictionary_value_t* extra_info,
                                            cef_request_context_t* request_context,
                                            cef_browser_view_delegate_t* delegate) {
  // exported runs the body under the function's name, with null as the fallback result.
  return exported<cef_browser_view_t*>(
      "cef_browser_view_create", nullptr, [&]() -> cef_browser_view_t* {
        const char* fn = "cef_browser_view_create";
        // The reference arguments are taken over before the entered check. This way every exit
        // path, the failing ones included, has taken ownership of client, extra_info,
        // request_context and delegate.
        bool entered = enter_ui_function(fn);
        BrowserParams params;
        params.client = Held<cef_client_t>::take_over(client, fn);
        params.extra_info = take_engine_argument(extra_info, fn);
        params.context = take_engine_argument(request_context, fn);
        Held<cef_browser_view_delegate_t> held =
            Held<cef_browser_view_delegate_t>::take_over(delegate, fn);
        if (!entered) {
          return nullptr;
        }
        if (client == nullptr) {
          record(Finding::BadArgument, fn, "", "null client");
          return nullptr;
        }
        // A pending injected failure for this function is used up here, and the call returns null
        // after the argument checks.
        if (consume(Injection::BrowserViewCreate)) {
          return nullptr;
        }
        params.url = read_string(url);
        params.settings = copy_settings(settings, fn);
        // The runtime style is asked only of a delegate. Without one, params.runtime_style keeps
        // its default.
        if (held) {
          int style = static_cast<int>(
              call_slot(held.get(), &cef_browser_view_delegate_t::get_browser_runtime_style,
                        "get_browser_runtime_style", {}));
          params.runtime_style = checked_runtime_style(style, fn);
        }
        // The settings, URL and delegate go to create_browser_view. The browser itself is not made
        // in this function.
        return create_browser_view(std::move(params), std::move(held));
      });
}

cef_browser_t* cef_browser_host_create_browser_sync(const cef_window_info_t* info,
                                                    cef_client_t* client, const cef_string_t* url,
                                                    const cef_browser_settings_t* settings,
                                                    cef_dictionary_value_t* extra_info,
                                                    cef_request_context_t* request_context) {
  return exported<cef_browser_t*>(
      "cef_browser_host_create_browser_sync", nullptr, [&]() -> cef_browser_t* {
        const char* fn = "cef_browser_host_create_browser_sync";
        bool entered = enter_ui_function(fn);
        BrowserParams params;
        params.client = Held<cef_client_t>::take_over(client, fn);
        params.extra_info = take_engine_argument(extra_info, fn);
        params.context = take_engine_argument(request_context, fn);
        if (!entered) {
          return nullptr;
        }
        if (info == nullptr || client == nullptr) {
          // The message names the first null found in the check order. A null info reports "null
          // window info" even when client is also null.
          record(Finding::BadArgument, fn, "", info ? "null client" : "null window info");
          return nullptr;
        }
        // The declared size is checked before any other field of info is read, runtime_style and
        // bounds included.
        if (!record_size_ok(info->size, sizeof(cef_window_info_t), fn, "cef_window_info_t")) {
          return nullptr;
        }
        if (consume(Injection::BrowserCreate)) {
          return nullptr;
        }
        params.url = read_string(url);
        params.settings = copy_settings(settings, fn);
        // runtime_style comes from the window info here, not from a delegate as in
        // cef_browser_view_create, and gets the same 0 to 2 check.
        params.runtime_style = checked_runtime_style(static_cast<int>(info->runtime_style), fn);
        HWND host = nullptr;
        // A null parent means a top-level host. Otherwise the host is a child record of the given
        // parent window.
        bool top_level = info->parent_window == nullptr;
        if (!top_level) {
          const cef_rect_t& r = info->bounds;
          // A child's bounds are taken as pixels without scaling. For example, x 10, y 20, width
          // 300, height 200 gives RECT {10, 20, 310, 220}.
          host = make_host_record(info->parent_window, info->style, info->ex_style,
                                  RECT{r.x, r.y, r.x + r.width, r.y + r.height});
          if (host == nullptr) {
            record(Finding::BadArgument, fn, "cef_window_info_t", "parent window does not exist");
            return nullptr;
          }
        } else {
          double scale = display_scale(primary_display());
          host = make_host_record(nullptr, info->style, info->ex_style,
                                  pixel_rect(info->bounds, scale));
          // Only the top-level branch sets visibility explicitly, from WS_VISIBLE in info->style.
          win32_sim::set_visible(host, (info->style & WS_VISIBLE) != 0);
        }
        std::u16string initial_url = params.url;
        std::shared_ptr<BrowserState> b = new_browser(std::move(params));
        // Unlike create_native_popup, native_top_level here depends on whether a parent window was
        // given.
        b->native_top_level = top_level;
        set_host_window(*b, host);
        register_browser(b);
        on_after_created(*b);
        post_initial_navigation(b, std::move(initial_url));
        // The browser object is handed back to the caller through give_answer.
        return give_answer(b->browser);
      });
}

} // extern "C"
