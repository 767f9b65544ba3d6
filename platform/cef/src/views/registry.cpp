// The registry of every window and browser since the last reset (any thread; its own mutex).
#include "views/registry.h"

#include "core/mutex.h"
#include "views/view_objects.h"

#include <atomic>

namespace cef_engine {
namespace {

struct Registry {
  Mutex mutex; // guards the lists; nothing is called out under it
  std::vector<std::shared_ptr<WindowState>> windows GUARDED_BY(mutex);
  std::vector<std::shared_ptr<BrowserState>> browsers GUARDED_BY(mutex);
  std::atomic<int> next_browser_id{1};
};

Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

} // namespace

void register_window(std::shared_ptr<WindowState> window) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.windows.push_back(std::move(window));
}

void register_browser(std::shared_ptr<BrowserState> browser) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.browsers.push_back(std::move(browser));
}

std::vector<std::shared_ptr<WindowState>> all_windows() {
  Registry& r = registry();
  MutexLock lock(r.mutex);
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

int next_browser_id() {
  return registry().next_browser_id.fetch_add(1);
}

void reset_views_registry() {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.windows.clear();
  r.browsers.clear();
  registry().next_browser_id = 1;
}

} // namespace cef_engine
