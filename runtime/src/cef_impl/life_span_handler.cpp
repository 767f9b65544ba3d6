#include "runtime/cef_impl/life_span_handler.h"

#include "runtime/cef_impl/app_url.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/renderer_recovery.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/thread_identity.h"

#include "lib/url.h"

#include <optional>
#include <utility>

namespace runtime {
namespace {

struct LifeSpanPayload {
  SharedRuntimeState shared_state;
  std::optional<std::string> start_url;
  std::optional<sigmo::Url> app_url;
  SharedRecoveryState recovery_state;
  CrashRegistrationCell crash_registration;
  SharedPopupDecider popup_decider;
  std::uint32_t window_id = 0;
  bool hosted_webview = true;
};

using LifeSpanHandler = HandlerBlock<cef_life_span_handler_t, LifeSpanPayload>;

const LifeSpanPayload& payload(cef_life_span_handler_t* self) {
  return LifeSpanHandler::of(self)->payload;
}

// 1 refuses the popup, 0 lets the engine open it the way it proposes.
int decide_popup(const SharedPopupDecider& decider, const cef_string_t* target_url) {
  if (!decider) {
    return 0;
  }
  if (target_url == nullptr) {
    return 1;
  }
  auto url = sigmo::Url::parse(read_engine_string(target_url));
  if (!url.ok()) {
    return 1;
  }
  return (*decider)(std::move(url).value(), wendra::WindowFeatures{}) != 0 ? 1 : 0;
}

// The window info, settings, proposed client, extra information and JavaScript-access flag stay
// exactly as the engine filled them, references untouched: a popup opens as the engine proposes.
int on_before_popup(cef_life_span_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                    int /*popup_id*/, const cef_string_t* target_url,
                    const cef_string_t* /*target_frame_name*/,
                    cef_window_open_disposition_t /*target_disposition*/, int /*user_gesture*/,
                    const cef_popup_features_t* /*popup_features*/,
                    cef_window_info_t* /*window_info*/, cef_client_t** /*client*/,
                    cef_browser_settings_t* /*settings*/, cef_dictionary_value_t** /*extra_info*/,
                    int* /*no_javascript_access*/) noexcept {
  sigmo::EngineCallbackScope scope;
  auto opener = EngineRef<cef_browser_t>::adopt(browser);
  auto opener_frame = EngineRef<cef_frame_t>::adopt(frame);
  return decide_popup(payload(self).popup_decider, target_url);
}

// A DevTools window opens the way the engine proposes; its out-parameters stay untouched.
void on_before_dev_tools_popup(cef_life_span_handler_t* /*self*/, cef_browser_t* browser,
                               cef_window_info_t* /*window_info*/, cef_client_t** /*client*/,
                               cef_browser_settings_t* /*settings*/,
                               cef_dictionary_value_t** /*extra_info*/,
                               int* /*use_default_window*/) noexcept {
  engine_release(browser);
}

void on_after_created(cef_life_span_handler_t* self, cef_browser_t* browser) noexcept {
  sigmo::EngineCallbackScope scope;
  auto created = EngineRef<cef_browser_t>::adopt(browser);
  if (!created) {
    return;
  }
  const LifeSpanPayload& p = payload(self);
  // Popups too: a page's popup belongs to no window, and the shutdown must still close it.
  p.shared_state.open_browsers.add(created);
  if (call_method(created.get(), &cef_browser_t::is_popup) == 1) {
    return;
  }
  register_crash_observer(created.get(), p.app_url, p.recovery_state, p.crash_registration);
  if (p.start_url) {
    start_initial_navigation_watchdog(*p.shared_state.navigation_watchdogs, created, *p.start_url);
  }
}

// Whether the browser is one of the window's own web views (not a popup or DevTools browser
// that the engine opened with the window's client).
bool owns_browser(const SharedRuntimeState& state, std::uint32_t window_id,
                  std::int32_t browser_id) {
  return read_window_table(state.windows, [&](const WindowTable& table) {
    const WindowEntry* window = find_window(table, window_id);
    return window != nullptr && window->find_webview_by_browser_id(browser_id) != nullptr;
  });
}

struct RemovedWebview {
  std::uint32_t window_id = 0;
  bool window_emptied = false;
  // Released by the caller once the table's lock is gone.
  std::optional<WebviewEntry> entry;
  std::optional<MutexCell<WebviewNoticeListeners>> listeners;
};

// Takes the web view whose browser is `browser_id` out of its window: the window the client was
// made for first, then any other (a reparented web view lives elsewhere now).
bool take_webview(WindowEntry& window, std::int32_t browser_id, RemovedWebview& removed) {
  const WebviewEntry* found = window.find_webview_by_browser_id(browser_id);
  if (found == nullptr) {
    return false;
  }
  auto at = window.webviews.begin() + (found - window.webviews.data());
  const std::uint32_t webview_id = at->webview_id;
  removed.entry.emplace(std::move(*at));
  window.webviews.erase(at);
  window.webview_listeners.with_lock([&](WebviewListenerRegistry& registry) {
    if (auto entry = registry.find(webview_id); entry != registry.end()) {
      removed.listeners.emplace(std::move(entry->second));
      registry.erase(entry);
    }
  });
  removed.window_emptied = window.webviews.empty();
  return true;
}

std::optional<RemovedWebview> remove_closed_webview(const SharedRuntimeState& state,
                                                    std::uint32_t window_id,
                                                    std::int32_t browser_id) {
  return state.windows.with_write([&](WindowTable& table) -> std::optional<RemovedWebview> {
    RemovedWebview removed;
    if (WindowEntry* window = find_window(table, window_id);
        window != nullptr && take_webview(*window, browser_id, removed)) {
      removed.window_id = window_id;
      return removed;
    }
    for (auto& [id, window] : table) {
      if (id != window_id && take_webview(window, browser_id, removed)) {
        removed.window_id = id;
        return removed;
      }
    }
    return std::nullopt;
  });
}

void on_before_close(cef_life_span_handler_t* self, cef_browser_t* browser) noexcept {
  sigmo::EngineCallbackScope scope;
  assert_ui_thread();
  auto closing = EngineRef<cef_browser_t>::adopt(browser);
  const LifeSpanPayload& p = payload(self);
  if (closing) {
    release_crash_observer(closing.get(), p.recovery_state, p.crash_registration);
    p.shared_state.open_browsers.remove(call_method(closing.get(), &cef_browser_t::get_identifier));
  }
  if (!p.hosted_webview) {
    // Only the window's own browser ends a browser window.
    if (!closing || owns_browser(p.shared_state, p.window_id,
                                 call_method(closing.get(), &cef_browser_t::get_identifier))) {
      on_window_gone(p.window_id, p.shared_state);
    }
    return;
  }
  if (!closing) {
    return;
  }
  std::optional<RemovedWebview> removed = remove_closed_webview(
      p.shared_state, p.window_id, call_method(closing.get(), &cef_browser_t::get_identifier));
  if (!removed) {
    return;
  }
  const std::uint32_t window_id = removed->window_id;
  const bool emptied = removed->window_emptied;
  removed.reset(); // the web view's record goes outside the table's lock
  if (emptied) {
    on_window_gone(window_id, p.shared_state);
  }
}

} // namespace

cef_life_span_handler_t* make_life_span_handler(const ClientPayload& client) {
  cef_life_span_handler_t slots{};
  slots.on_before_popup = &on_before_popup;
  slots.on_before_popup_aborted =
      &default_release_callback<cef_life_span_handler_t, cef_browser_t, int>;
  slots.on_before_dev_tools_popup = &on_before_dev_tools_popup;
  slots.on_after_created = &on_after_created;
  slots.do_close = &default_release_return_zero<int, cef_life_span_handler_t, cef_browser_t>;
  slots.on_before_close = &on_before_close;
  return make_handler(
      slots,
      LifeSpanPayload{client.shared_state, client.start_url,
                      matches_url_list(client.start_url, client.custom_hosts, client.custom_scheme),
                      client.recovery_state, client.crash_registration, client.popup_decider,
                      client.window_id, client.hosted_webview});
}

} // namespace runtime
