// The one close sequence: a window's close (can_close, on_window_closing, the browsers it
// awaits, on_window_destroyed), a browser's close (the I/O cancel pass, page events ended,
// on_before_close, host record and references released), a host record destroyed by anyone,
// try_close_browser and do_close, and the shutdown close of what is still open (UI thread).
#include "browser/close.h"

#include "browser/browser_objects.h"
#include "browser/client_handlers.h"
#include "browser/content_backend.h"
#include "browser/navigation.h"
#include "browser/page_events.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/event_log.h"
#include "core/posting.h"
#include "core/process_steps.h"
#include "views/browser_view.h"
#include "views/registry.h"
#include "views/window_model.h"

#include <win32_sim/control.h>

#include <algorithm>
#include <optional>

namespace cef_engine {
namespace {

// Test control's re-entrant close mode, on the UI thread: close steps run inside the call.
bool close_steps_inline() {
  return view_settings().close_mode == CloseMode::Reentrant && on_ui_thread();
}

void destroy_record(HWND& hwnd) {
  if (HWND gone = std::exchange(hwnd, nullptr)) {
    DestroyWindow(gone);
  }
}

bool hwnd_inside(HWND child, HWND ancestor) {
  for (HWND at = child; at != nullptr;) {
    if (at == ancestor) {
      return true;
    }
    std::optional<win32_sim::WindowSnapshot> snapshot = win32_sim::window(at);
    at = snapshot ? snapshot->parent : nullptr;
  }
  return false;
}

void finish_window(const std::shared_ptr<WindowState>& w) {
  if (w->life == Life::Closed) {
    return;
  }
  w->life = Life::Closed;
  lose_activation(w);
  destroy_record(w->hwnd);
  log_window_event("window_closed", *w);
  if (w->delegate) {
    call_slot(w->delegate.get(), &cef_window_delegate_t::on_window_destroyed, "on_window_destroyed",
              {}, give(w->self));
  }
  Held<cef_window_delegate_t> delegate = std::move(w->delegate);
  delegate.reset();
  auto children = std::move(w->children);
  for (auto& [object, view] : children) {
    view->window.reset();
  }
  children.clear();
  w->icon.reset();
  Kept<cef_window_t> keep = std::move(w->keep);
}

std::vector<std::shared_ptr<BrowserState>> browsers_in(const WindowState& w) {
  std::vector<std::shared_ptr<BrowserState>> found;
  for (const auto& b : all_browsers()) {
    MutexLock lock(b->mutex);
    if (b->life == Life::Closed) {
      continue;
    }
    bool in_view = false;
    for (const auto& [object, view] : w.children) {
      in_view = in_view || view->browser == b;
    }
    if (in_view ||
        (w.hwnd != nullptr && b->host_window != nullptr && hwnd_inside(b->host_window, w.hwnd))) {
      found.push_back(b);
    }
  }
  return found;
}

void maybe_finish(const std::shared_ptr<WindowState>& w) {
  if (w->life == Life::Closing && w->closing_announced && w->awaited.empty()) {
    run_close_step([w] { finish_window(w); });
  }
}

void begin_closing(const std::shared_ptr<WindowState>& w) {
  w->life = Life::Closing;
  run_close_step([w] {
    if (w->delegate) {
      call_slot(w->delegate.get(), &cef_window_delegate_t::on_window_closing, "on_window_closing",
                {}, give(w->self));
    }
    w->closing_announced = true;
    w->awaited = browsers_in(*w);
    // A copy: a browser that closes inside the loop leaves the awaited set at once.
    const std::vector<std::shared_ptr<BrowserState>> awaited = w->awaited;
    for (const auto& b : awaited) {
      start_browser_close(b);
    }
    maybe_finish(w);
  });
}

void run_close_steps(const std::shared_ptr<BrowserState>& b);

// Step 2 of the close: requests in flight cancelled on the I/O thread, then the rest.
void cancel_then_close(const std::shared_ptr<BrowserState>& b) {
  if (close_steps_inline()) {
    request_hooks().cancel_browser(b, nullptr);
    (void)run_on_io_and_wait([] {}); // the I/O queue runs in order: the cancel pass is over
    run_close_steps(b);
    return;
  }
  request_hooks().cancel_browser(b, [b] { run_close_steps(b); });
}

void run_close_steps(const std::shared_ptr<BrowserState>& b) {
  {
    MutexLock lock(b->mutex);
    if (b->life == Life::Closed) {
      return;
    }
  }
  end_page_events(b); // the rest of step 2: prompts dismissed, downloads cancelled
  end_loads_at_close(b);
  std::shared_ptr<WindowState> own_window = window_of(*b);
  // Step 3: the runtime hears of the close.
  with_handler(*b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
               [&](cef_life_span_handler_t* h) {
                 call_slot(h, &cef_life_span_handler_t::on_before_close, "on_before_close", {},
                           give(b->browser));
               });
  if (b->view && b->view->delegate) {
    call_slot(b->view->delegate.get(), &cef_browser_view_delegate_t::on_browser_destroyed,
              "on_browser_destroyed", {}, give(b->view->self), give(b->browser));
  }
  // Step 4: the host record and every reference the browser holds.
  HWND host = nullptr;
  {
    MutexLock lock(b->mutex);
    b->life = Life::Closed;
    host = std::exchange(b->host_window, nullptr);
  }
  if (host != nullptr) {
    DestroyWindow(host);
  }
  release_browser_objects(b);
  log_event("browser_closed", {{"browser", b->id}});
  browser_closed(b);
  if (own_window && own_window->engine_owned) {
    close_window(own_window);
  }
}

std::shared_ptr<BrowserState> find_by_host(HWND hwnd) {
  for (const auto& b : all_browsers()) {
    MutexLock lock(b->mutex);
    if (b->host_window == hwnd && b->life != Life::Closed) {
      return b;
    }
  }
  return nullptr;
}

// Marks an open browser closing; false when it was not open.
bool mark_closing(BrowserState& b) {
  MutexLock lock(b.mutex);
  if (b.life != Life::Open) {
    return false;
  }
  b.life = Life::Closing;
  return true;
}

} // namespace

void run_close_step(std::function<void()> step) {
  if (close_steps_inline()) {
    step();
  } else {
    post_ui(std::move(step));
  }
}

void host_destroyed(HWND hwnd) {
  std::shared_ptr<BrowserState> b = find_by_host(hwnd);
  if (!b) {
    return; // the engine destroyed it itself, or its browser has closed
  }
  bool open = false;
  {
    MutexLock lock(b->mutex);
    b->host_window = nullptr;
    open = b->life == Life::Open;
  }
  if (open) {
    start_browser_close(b);
  } else if (b->waiting_for_host) {
    b->waiting_for_host = false;
    run_close_step([b] { cancel_then_close(b); });
  }
}

void close_window(const std::shared_ptr<WindowState>& w) {
  if (w->life != Life::Open) {
    return;
  }
  int allowed = 1;
  if (w->delegate) {
    allowed = call_slot(w->delegate.get(), &cef_window_delegate_t::can_close, "can_close", {},
                        give(w->self));
  }
  if (allowed == 1 && w->life == Life::Open) {
    begin_closing(w);
  }
}

void browser_closed(const std::shared_ptr<BrowserState>& browser) {
  for (const auto& w : all_windows()) {
    auto& awaited = w->awaited;
    auto it = std::find(awaited.begin(), awaited.end(), browser);
    if (it != awaited.end()) {
      awaited.erase(it);
      maybe_finish(w);
    }
  }
}

void destroy_window_quietly(const std::shared_ptr<WindowState>& w) {
  w->life = Life::Closed;
  destroy_record(w->hwnd);
  w->delegate.reset();
  for (auto& [object, view] : w->children) {
    view->window.reset();
  }
  w->children.clear();
  w->icon.reset();
  w->awaited.clear();
  w->keep.reset();
}

void destroy_open_views_and_browsers() {
  std::size_t open = 0;
  for (const auto& w : all_windows()) {
    if (w->life == Life::Closed) {
      continue;
    }
    open += w->standalone ? 0 : 1;
    destroy_window_quietly(w);
  }
  for (const auto& b : all_browsers()) {
    HWND host = nullptr;
    {
      MutexLock lock(b->mutex);
      if (b->life == Life::Closed) {
        continue;
      }
      b->life = Life::Closed;
      host = std::exchange(b->host_window, nullptr);
    }
    open += b->standalone ? 0 : 1;
    if (host != nullptr) {
      DestroyWindow(host);
    }
    release_browser_objects(b);
  }
  if (open > 0) {
    record(Finding::ShutdownWithOpenBrowsers, "cef_shutdown", "",
           std::to_string(open) + " windows and browsers still open, destroyed without callbacks");
  }
  // Views the runtime still holds give up their delegates: the engine is done with them.
  for (const auto& view : all_browser_views()) {
    view->delegate.reset();
  }
  forget_active_window();
  forget_view_focus();
}

void start_browser_close(const std::shared_ptr<BrowserState>& b) {
  if (mark_closing(*b)) {
    run_close_step([b] { cancel_then_close(b); });
  }
}

namespace {

// The page's unload handlers answered after try_close_browser returned (UI thread): a page that
// may go closes, a Views window being asked again first.
void unload_answered(const std::shared_ptr<BrowserState>& b, bool may_go) {
  if (!may_go || !b->not_closed()) {
    return;
  }
  if (std::shared_ptr<WindowState> w = window_of(*b)) {
    if (w->life == Life::Open) {
      close_window(w);
    }
    return;
  }
  start_browser_close(b);
}

// One close's ask of the page's unload handlers: answered inside the backend's call or after.
struct UnloadAsk {
  Mutex mutex;
  bool returned GUARDED_BY(mutex) = false;
  std::optional<bool> may_go GUARDED_BY(mutex);
};

} // namespace

int try_close_browser(const std::shared_ptr<BrowserState>& b) {
  if (!b->accepts_work()) {
    return 1;
  }
  auto ask = std::make_shared<UnloadAsk>();
  content_backend().run_unload_handlers(b, [b, ask](bool may_go) {
    {
      MutexLock lock(ask->mutex);
      if (!ask->returned) {
        ask->may_go = may_go;
        return;
      }
    }
    if (on_ui_thread()) {
      unload_answered(b, may_go);
    } else {
      post_ui([b, may_go] { unload_answered(b, may_go); });
    }
  });
  std::optional<bool> may_go;
  {
    MutexLock lock(ask->mutex);
    ask->returned = true;
    may_go = ask->may_go;
  }
  if (may_go.value_or(false)) {
    start_browser_close(b);
    return 1;
  }
  return 0;
}
void user_closed_native_window(const std::shared_ptr<BrowserState>& b) {
  // A browser shown in a Views window: the real window the user closed is that window, which
  // closes its browsers in turn.
  if (std::shared_ptr<WindowState> w = window_of(*b); w && b->not_closed()) {
    close_window(w);
    return;
  }
  if (!mark_closing(*b)) {
    return;
  }
  log_event("user", {{"action", "user_close_browser_window"}, {"browser", b->id}});
  int keep_waiting = 0;
  if (b->native_top_level) {
    with_handler(*b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
                 [&](cef_life_span_handler_t* h) {
                   keep_waiting = call_slot(h, &cef_life_span_handler_t::do_close, "do_close", {},
                                            give(b->browser));
                 });
  }
  if (keep_waiting == 1) {
    b->waiting_for_host = true;
    return;
  }
  cancel_then_close(b);
}

namespace {
const ProcessStep destroy_views_step(ShutdownStep::DestroyViewsAndBrowsers,
                                     &destroy_open_views_and_browsers);
} // namespace

} // namespace cef_engine
