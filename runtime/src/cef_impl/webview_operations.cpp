/*
 * Carries out web view requests against the shared window table. Each operation turns a
 * WebviewTarget (state, window id, web view id) into its WebviewEntry, then into the engine
 * browser, host or main frame, and acts there or sends a reply. A missing web view makes commands
 * do nothing and makes queries answer through send_missing. Close and reparent change the table
 * itself: they take what they need inside the table's write lock and do the engine work only after
 * that lock is released.
 */
#include "runtime/cef_impl/webview_operations.h"

#include "runtime/cef_impl/browser_settings.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/native_target.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/thread_identity.h"

#include "wendra/runtime_error.h"

#include <utility>

namespace runtime {
namespace {

// Background a web view gets when its colour is cleared; ARGB with every byte set.
constexpr cef_color_t kOpaqueWhite = 0xFFFFFFFF;

// The host reference returned by get_host is wrapped with adopt, taking over the reference the
// engine call hands back instead of adding one.
EngineRef<cef_browser_host_t> host_of(const EngineRef<cef_browser_t>& browser) {
  return EngineRef<cef_browser_host_t>::adopt(call_method(browser.get(), &cef_browser_t::get_host));
}

// Runs `step` on the browser when the web view has one.
template <class Step> void on_browser(const WebviewTarget& target, Step step) {
  // The EngineRef outlives the call to step, so the browser stays referenced while step runs.
  if (EngineRef<cef_browser_t> browser = target.browser()) {
    step(browser.get());
  }
}

// Runs `step` on the browser's host when the web view, its browser and the host exist.
template <class Step> void on_host(const WebviewTarget& target, Step step) {
  EngineRef<cef_browser_host_t> host = host_of(target.browser());
  if (host) {
    step(host.get());
  }
}

// Shared by can_history_back and can_history_forward: can_go names the cef_browser_t function slot
// to call, and any nonzero int it returns becomes true.
void answer_history(const WebviewTarget& target, const ReplyTo<bool>& reply,
                    int (*cef_browser_t::*can_go)(cef_browser_t*)) {
  EngineRef<cef_browser_t> browser = target.browser();
  if (!browser) {
    send_missing(reply);
    return;
  }
  send_reply(reply, call_method(browser.get(), can_go) != 0);
}

// What a close takes out of the table, released once the table's lock is gone.
struct ClosedWebview {
  // The removed web view, already out of the window's list.
  WebviewEntry entry;
  // The web view's listeners, moved out of the window's registry; nullopt when none were ever
  // registered for it.
  std::optional<MutexCell<WebviewNoticeListeners>> listeners;
  // True when this web view was the window's last one, judged inside the lock.
  bool window_emptied = false;
  // Chooses between close_window_by_id and on_window_gone in close_webview.
  bool in_views_window = false;
};

// Returns nullopt, with the table unchanged, when the window or the web view is not in it. The
// listener registry's own lock is taken inside the table's write lock, and the listeners are only
// moved here, not destroyed.
std::optional<ClosedWebview> take_closed_webview(const WebviewTarget& target) {
  return target.state.windows.with_write([&](WindowTable& table) -> std::optional<ClosedWebview> {
    WindowEntry* window = find_window(table, target.window_id);
    if (window == nullptr) {
      return std::nullopt;
    }
    std::optional<WebviewEntry> entry = take_webview_from_window(*window, target.webview_id);
    if (!entry) {
      return std::nullopt;
    }
    // window_emptied is read after the removal, so it holds exactly when the closed web view was
    // the last one.
    ClosedWebview closed{std::move(*entry), std::nullopt, window->webviews.empty(),
                         window->is_views_window()};
    window->webview_listeners.with_lock([&](WebviewListenerRegistry& registry) {
      if (auto found = registry.find(target.webview_id); found != registry.end()) {
        closed.listeners.emplace(std::move(found->second));
        registry.erase(found);
      }
    });
    return closed;
  });
}

// What a move needs once the table's lock is gone.
struct MovedWebview {
  WebviewEntry entry; // a copy; the table holds the entry in the target window now
  // Engine window of the destination, given to the entry's reparent.
  EngineRef<cef_window_t> target_window;
};

// Both windows must be in the table and be Views windows, and the web view must be in the source;
// otherwise nullopt and nothing changes. When new_window_id equals the current window id, the
// entry is taken out and pushed back at the end of the same list.
std::optional<MovedWebview> move_webview_entry(const WebviewTarget& target,
                                               std::uint32_t new_window_id) {
  return target.state.windows.with_write([&](WindowTable& table) -> std::optional<MovedWebview> {
    WindowEntry* to = find_window(table, new_window_id);
    WindowEntry* from = find_window(table, target.window_id);
    if (to == nullptr || !to->is_views_window() || from == nullptr || !from->is_views_window()) {
      return std::nullopt;
    }
    std::optional<WebviewEntry> entry = take_webview_from_window(*from, target.webview_id);
    if (!entry) {
      return std::nullopt;
    }
    // The copy is made before the push below leaves *entry moved-from.
    MovedWebview moved{*entry, to->cef_window()};
    to->webviews.push_back(std::move(*entry));
    return moved;
  });
}

} // namespace

// Returns the entry by value, so callers use it without holding the table's lock.
std::optional<WebviewEntry> WebviewTarget::read() const {
  return read_webview_entry(state, window_id, webview_id);
}

EngineRef<cef_browser_t> WebviewTarget::browser() const {
  std::optional<WebviewEntry> entry = read();
  // An empty EngineRef when the web view is not in the table.
  return entry ? entry->browser() : EngineRef<cef_browser_t>{};
}

// Callers test the returned frame: run_script, load_url and current_url all stop on an empty one.
EngineRef<cef_frame_t> webview_main_frame(const WebviewTarget& target) {
  EngineRef<cef_browser_t> browser = target.browser();
  return EngineRef<cef_frame_t>::adopt(call_method(browser.get(), &cef_browser_t::get_main_frame));
}

std::string frame_url(const EngineRef<cef_frame_t>& frame) {
  cef_string_userfree_t url = call_method(frame.get(), &cef_frame_t::get_url);
  // A null result from get_url becomes an empty string.
  return url == nullptr ? std::string() : take_userfree_string(url);
}

std::optional<WebviewEntry> take_webview_from_window(WindowEntry& window,
                                                     std::uint32_t webview_id) {
  WebviewEntry* found = window.find_webview(webview_id);
  if (found == nullptr) {
    return std::nullopt;
  }
  // Turns the found pointer into an iterator by its offset from data(), which relies on webviews
  // being contiguous and found pointing into it.
  auto at = window.webviews.begin() + (found - window.webviews.data());
  // The entry is moved out before erase destroys its slot.
  std::optional<WebviewEntry> taken(std::move(*at));
  window.webviews.erase(at);
  return taken;
}

void add_webview_notice_listener(const WebviewTarget& target, std::uint32_t listener_id,
                                 wendra::WebviewNoticeListener listener) {
  // Listeners are kept per web view and keyed by listener_id, so a second add with the same id
  // replaces the first. Only a read of the table is needed, because the registry and each listener
  // set have their own locks.
  assert_ui_thread();
  wendra::WebviewNoticeListener replaced;
  read_window_table(target.state.windows, [&](const WindowTable& table) {
    const WindowEntry* window = find_window(table, target.window_id);
    if (window == nullptr) {
      return;
    }
    window->webview_listeners.with_lock([&](WebviewListenerRegistry& registry) {
      // try_emplace creates the web view's listener set on its first listener and leaves an
      // existing one as it is.
      auto [entry, added] = registry.try_emplace(target.webview_id);
      entry->second.with_lock([&](WebviewNoticeListeners& listeners) {
        // For a new listener_id the map default-constructs the slot, so replaced ends up empty.
        replaced = std::exchange(listeners[listener_id], std::move(listener));
      });
    });
  });
  // `replaced`, or `listener` for a missing window, is released here, outside every lock.
}

void run_script(const WebviewTarget& target, const std::string& script) {
  EngineRef<cef_frame_t> frame = webview_main_frame(target);
  if (!frame) {
    return;
  }
  const EngineString code(script);
  const EngineString script_url("");
  // The code runs with an empty script URL and a start line of 0.
  call_method(frame.get(), &cef_frame_t::execute_java_script, code.get(), script_url.get(), 0);
}

void load_url(const WebviewTarget& target, const std::string& url) {
  EngineRef<cef_frame_t> frame = webview_main_frame(target);
  if (!frame) {
    return;
  }
  const EngineString text(url);
  call_method(frame.get(), &cef_frame_t::load_url, text.get());
}

void reload_page(const WebviewTarget& target) {
  on_browser(target, [](cef_browser_t* browser) { call_method(browser, &cef_browser_t::reload); });
}

void history_back(const WebviewTarget& target) {
  on_browser(target, [](cef_browser_t* browser) { call_method(browser, &cef_browser_t::go_back); });
}

void history_forward(const WebviewTarget& target) {
  on_browser(target,
             [](cef_browser_t* browser) { call_method(browser, &cef_browser_t::go_forward); });
}

void can_history_back(const WebviewTarget& target, const ReplyTo<bool>& reply) {
  answer_history(target, reply, &cef_browser_t::can_go_back);
}

void can_history_forward(const WebviewTarget& target, const ReplyTo<bool>& reply) {
  answer_history(target, reply, &cef_browser_t::can_go_forward);
}

void print_webview(const WebviewTarget& target) {
  on_host(target, [](cef_browser_host_t* host) { call_method(host, &cef_browser_host_t::print); });
}

void focus_webview(const WebviewTarget& target) {
  on_host(target,
          [](cef_browser_host_t* host) { call_method(host, &cef_browser_host_t::set_focus, 1); });
}

void set_webview_zoom(const WebviewTarget& target, double level) {
  on_host(target, [level](cef_browser_host_t* host) {
    // The level is passed to the engine unchanged.
    call_method(host, &cef_browser_host_t::set_zoom_level, level);
  });
}

void set_webview_visible(const WebviewTarget& target, bool visible) {
  // Does nothing when the web view is not in the table.
  if (std::optional<WebviewEntry> entry = target.read()) {
    entry->set_visible(visible);
  }
}

void set_webview_background_color(const WebviewTarget& target,
                                  const std::optional<wendra::Color>& color) {
  // Worked out before the table is read: nullopt gives kOpaqueWhite, a given colour goes through
  // color_to_argb.
  const cef_color_t argb = color ? color_to_argb(*color) : kOpaqueWhite;
  if (std::optional<WebviewEntry> entry = target.read()) {
    entry->set_background_color(argb);
  }
}

void current_url(const WebviewTarget& target, const ReplyTo<std::string>& reply) {
  EngineRef<cef_frame_t> frame = webview_main_frame(target);
  // A frame with no URL still replies, with an empty string; only a missing frame sends missing.
  if (!frame) {
    send_missing(reply);
    return;
  }
  send_reply(reply, frame_url(frame));
}

void native_target_id_of(const WebviewTarget& target,
                         const ReplyTo<std::optional<std::string>>& reply) {
  std::optional<WebviewEntry> entry = target.read();
  // A missing entry sends missing; a present entry replies with whatever native_target_id returns,
  // itself optional.
  if (!entry) {
    send_missing(reply);
    return;
  }
  send_reply(reply, native_target_id(*entry));
}

void with_browser(const WebviewTarget& target, BrowserCallable callable) {
  EngineRef<cef_browser_t> browser = target.browser();
  if (!browser) {
    return; // the callable is released uncalled
  }
  // The browser reference is moved into the handle the callable receives.
  callable.run(BrowserHandle(std::move(browser)));
}

void close_webview(const WebviewTarget& target) {
  assert_ui_thread();
  // Runs on the UI thread; the table's write lock is held only inside take_closed_webview.
  std::optional<ClosedWebview> closed = take_closed_webview(target);
  if (!closed) {
    return;
  }
  // The host window's end may close the browser at once, and the engine then reports it to the
  // runtime: the table is free by now.
  closed->entry.destroy();
  // Copied out because closed is reset before they are used.
  const bool window_emptied = closed->window_emptied;
  const bool in_views_window = closed->in_views_window;
  // Destroys the moved-out listeners and the rest of the entry now, with no lock held and before
  // any window close below.
  closed.reset();
  if (!window_emptied) {
    return;
  }
  if (in_views_window) {
    // The last web view of a Views window closes the window through the window table.
    close_window_by_id(target.window_id, target.state.windows);
  } else {
    // A browser window's own browser no longer names it, so nothing else will end it.
    on_window_gone(target.window_id, target.state);
  }
}

void reparent_webview(const WebviewTarget& target, std::uint32_t new_window_id,
                      const ReplyTo<void>& reply) {
  assert_ui_thread();
  // The table entry is moved under the lock; the engine reparent below runs after the lock is
  // gone.
  std::optional<MovedWebview> moved = move_webview_entry(target, new_window_id);
  if (!moved) {
    // Missing or non-Views windows, or a web view not in the source, all answer send_missing.
    send_missing(reply);
    return;
  }
  // A native host window keeps its place in device pixels; a browser view stays in the old
  // window's view tree, with its bounds as they were.
  const WebviewEntry& entry = moved->entry;
  if (entry.is_browser_view()) {
    // Bounds are read from the copy before reparent and set again after it.
    const cef_rect_t bounds = entry.bounds();
    entry.reparent(moved->target_window.get());
    entry.set_bounds(bounds);
  } else {
    const PhysicalRect bounds = entry.physical_bounds();
    entry.reparent(moved->target_window.get());
    entry.set_physical_bounds(bounds);
  }
  // An empty reply reports success.
  send_reply(reply, {});
}

} // namespace runtime
