// The registry of every window and browser since the last reset (any thread; its own mutex).
#include "views/registry.h"

#include "views/view_objects.h"

#include <atomic>
#include <mutex>

namespace cef_engine {
namespace {

struct Registry {
  std::mutex mutex; // guards the lists; nothing is called out under it
  std::vector<std::shared_ptr<WindowState>> windows;
  std::vector<std::shared_ptr<BrowserState>> browsers;
  std::atomic<int> next_browser_id{1};
};

Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

} // namespace

void register_window(std::shared_ptr<WindowState> window) {
  std::lock_guard lock(registry().mutex);
  registry().windows.push_back(std::move(window));
}

void register_browser(std::shared_ptr<BrowserState> browser) {
  std::lock_guard lock(registry().mutex);
  registry().browsers.push_back(std::move(browser));
}

std::vector<std::shared_ptr<WindowState>> all_windows() {
  std::lock_guard lock(registry().mutex);
  return registry().windows;
}

std::vector<std::shared_ptr<BrowserState>> all_browsers() {
  std::lock_guard lock(registry().mutex);
  return registry().browsers;
}

std::shared_ptr<WindowState> window_state(cef_window_t* window) {
  auto* data = payload_if<WindowData>(window);
  return data ? data->state : nullptr;
}

int next_browser_id() {
  return registry().next_browser_id.fetch_add(1);
}

void reset_views_registry() {
  std::lock_guard lock(registry().mutex);
  registry().windows.clear();
  registry().browsers.clear();
  registry().next_browser_id = 1;
}

} // namespace cef_engine
