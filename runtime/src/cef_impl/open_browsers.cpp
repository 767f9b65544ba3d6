#include "runtime/cef_impl/open_browsers.h"

#include "runtime/cef_impl/window_entry.h"
#include "runtime/lib/thread_identity.h"

#include <utility>

namespace runtime {
namespace {

// The top-level native window that shows the browser: its host window, or the window that host
// sits in.
HWND top_level_window(const EngineRef<cef_browser_t>& browser) {
  auto host =
      EngineRef<cef_browser_host_t>::adopt(call_method(browser.get(), &cef_browser_t::get_host));
  HWND window = call_method(host.get(), &cef_browser_host_t::get_window_handle);
  for (HWND parent = window; parent != nullptr; parent = GetParent(parent)) {
    window = parent;
  }
  return window;
}

// Whether the native window still exists (its client area answers only while it does).
bool native_window_exists(HWND window) {
  RECT client{};
  return window != nullptr && GetClientRect(window, &client) != FALSE;
}

} // namespace

void OpenBrowsers::add(const EngineRef<cef_browser_t>& browser) const {
  assert_ui_thread();
  const std::int32_t id = call_method(browser.get(), &cef_browser_t::get_identifier);
  Open open{browser, nullptr};
  if (call_method(browser.get(), &cef_browser_t::is_popup) == 1) {
    open.popup_window = top_level_window(browser);
  }
  Open replaced = records_.with_lock(
      [&](Records& records) { return std::exchange(records.open[id], std::move(open)); });
  // `replaced` (none, unless the engine reused an id) is released here, outside the hold.
  forget_closed_popup_windows();
}

void OpenBrowsers::remove(std::int32_t browser_id) const {
  assert_ui_thread();
  Open removed = records_.with_lock([&](Records& records) {
    Open taken;
    if (auto found = records.open.find(browser_id); found != records.open.end()) {
      taken = std::move(found->second);
      records.open.erase(found);
    }
    return taken;
  });
  if (removed.popup_window != nullptr) {
    records_.with_lock(
        [&](Records& records) { records.closing_popup_windows.push_back(removed.popup_window); });
  }
  forget_closed_popup_windows();
}

bool OpenBrowsers::empty() const {
  assert_ui_thread();
  forget_closed_popup_windows();
  return records_.with_lock([](Records& records) {
    return records.open.empty() && records.closing_popup_windows.empty();
  });
}

void OpenBrowsers::forget_closed_popup_windows() const {
  // Looked at outside the hold. Every change runs on the UI thread, so none comes in between.
  std::vector<HWND> closing =
      records_.with_lock([](Records& records) { return records.closing_popup_windows; });
  std::erase_if(closing, [](HWND window) { return !native_window_exists(window); });
  records_.with_lock(
      [&](Records& records) { records.closing_popup_windows = std::move(closing); });
}

std::vector<EngineRef<cef_browser_t>> OpenBrowsers::list() const {
  return records_.with_lock([](Records& records) {
    std::vector<EngineRef<cef_browser_t>> listed;
    for (const auto& [id, open] : records.open) {
      listed.push_back(open.browser);
    }
    return listed;
  });
}

void OpenBrowsers::close_all_but(const std::set<std::int32_t>& held) const {
  assert_ui_thread();
  // The closes may come back at once (the engine reporting a browser closing): the hold is gone.
  for (const EngineRef<cef_browser_t>& browser : list()) {
    if (held.count(call_method(browser.get(), &cef_browser_t::get_identifier)) != 0) {
      continue;
    }
    auto host =
        EngineRef<cef_browser_host_t>::adopt(call_method(browser.get(), &cef_browser_t::get_host));
    (void)call_method(host.get(), &cef_browser_host_t::try_close_browser);
  }
}

void OpenBrowsers::destroy_hosts() const {
  assert_ui_thread();
  for (const EngineRef<cef_browser_t>& browser : list()) {
    destroy_host_window(browser.get());
  }
}

std::size_t OpenBrowsers::closing_popup_windows() const {
  assert_ui_thread();
  return records_.with_lock([](Records& records) { return records.closing_popup_windows.size(); });
}

void OpenBrowsers::clear() const {
  assert_ui_thread();
  Records left = records_.with_lock([](Records& records) { return std::exchange(records, {}); });
}

} // namespace runtime
