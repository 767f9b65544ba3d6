// The registry of every window and browser since the last reset (any thread; its own mutex).
#include "views/registry.h"

#include "core/control_state.h"
#include "core/engine.h"
#include "core/mutex.h"
#include "views/browser_hooks.h"
#include "views/view_objects.h"

#include <algorithm>
#include <atomic>

namespace cef_engine {
namespace {

struct Registry {
  Mutex mutex; // guards the lists; nothing is called out under it
  std::vector<std::shared_ptr<WindowState>> windows GUARDED_BY(mutex);
  std::vector<std::shared_ptr<BrowserState>> browsers GUARDED_BY(mutex);
  std::vector<std::weak_ptr<BrowserViewState>> views GUARDED_BY(mutex);
  std::atomic<int> next_browser_id{1};
};

// Allocated once on first use and never deleted, so the registry is not destroyed at exit and
// stays usable by late callers on any thread.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

// Without kept records, closed windows and browsers leave the registry. A browser's life is
// read under its own mutex, never under the registry's.
void forget_ended() {
  // With records kept, every window and browser stays listed until reset_views_registry.
  if (records_kept()) {
    return;
  }
  std::vector<std::shared_ptr<BrowserState>> closed;
  // The closed set is gathered from a snapshot before the registry lock is taken, because
  // browser_hooks().closed reads the browser's life under the browser's own mutex.
  for (const auto& b : all_browsers()) {
    if (browser_hooks().closed(*b)) {
      closed.push_back(b);
    }
  }
  Registry& r = registry();
  MutexLock lock(r.mutex);
  // Pointers are compared, so only the exact closed instances are erased.
  std::erase_if(r.browsers, [&](const auto& b) { return std::ranges::count(closed, b) > 0; });
  // A window's life is UI-thread state, so closed windows are pruned only there; a registration
  // from another thread leaves them listed until a later one on the UI thread.
  if (on_ui_thread_or_before_initialize()) {
    std::erase_if(r.windows, [](const auto& w) { return w->life == Life::Closed; });
  }
  // Expired weak entries are views whose objects are gone.
  std::erase_if(r.views, [](const auto& v) { return v.expired(); });
}

} // namespace

void register_window(std::shared_ptr<WindowState> window) {
  forget_ended();
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.windows.push_back(std::move(window));
}

void register_browser(std::shared_ptr<BrowserState> browser) {
  forget_ended();
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.browsers.push_back(std::move(browser));
}

void register_browser_view(std::weak_ptr<BrowserViewState> view) {
  forget_ended();
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.views.push_back(std::move(view));
}

std::vector<std::shared_ptr<BrowserViewState>> all_browser_views() {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  std::vector<std::shared_ptr<BrowserViewState>> out;
  for (const auto& v : r.views) {
    // A view whose last owner has released it is skipped, so the answer holds only live views.
    if (auto view = v.lock()) {
      out.push_back(std::move(view));
    }
  }
  return out;
}

std::vector<std::shared_ptr<WindowState>> all_windows() {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  // Answers a copy, so callers iterate without holding the lock while their own calls run.
  return r.windows;
}

std::vector<std::shared_ptr<BrowserState>> all_browsers() {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  return r.browsers;
}

std::shared_ptr<WindowState> window_state(cef_window_t* window) {
  auto* data = payload_if<WindowData>(window);
  return data ? data->state : nullptr;
}

// fetch_add answers the value before the increment: after a reset the first id is 1, then 2.
int next_browser_id() {
  return registry().next_browser_id.fetch_add(1);
}

void reset_views_registry() {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.windows.clear();
  r.browsers.clear();
  r.views.clear();
  // Restarted so ids begin at 1 again after each reset.
  registry().next_browser_id = 1;
}

} // namespace cef_engine
