/*
 * Keeps, for each watched object address, the list of calls noted on it. watch_object registers an
 * address and raises the any flag. note_object_call reads that flag without the lock, so while
 * nothing is watched a call costs one atomic load. reset_watches clears both the lists and the
 * flag.
 */
#include "core/object_watch.h"
#include "core/mutex.h"

#include <atomic>
#include <map>

namespace cef_engine {
namespace {

struct Watches {
  Mutex mutex;
  std::map<const void*, std::vector<std::string>> calls GUARDED_BY(mutex);
  std::atomic<bool> any{false}; // lets the common case skip the lock
};

Watches& watches() {
  static auto* instance = new Watches;
  return *instance;
}

} // namespace

void watch_object(const void* api) {
  MutexLock lock(watches().mutex);
  // operator[] creates an empty list, or keeps the existing one when the address is watched again.
  watches().calls[api];
  watches().any = true;
}

void note_object_call(const void* api, std::string_view method, std::string_view arguments) {
  Watches& w = watches();
  if (!w.any.load()) {
    return;
  }
  MutexLock lock(w.mutex);
  auto it = w.calls.find(api);
  if (it == w.calls.end()) {
    return;
  }
  std::string call(method);
  if (!arguments.empty()) {
    call.append(" ").append(arguments);
  }
  it->second.push_back(std::move(call));
}

std::optional<std::vector<std::string>> watched_calls(const void* api) {
  MutexLock lock(watches().mutex);
  auto it = watches().calls.find(api);
  if (it == watches().calls.end()) {
    return std::nullopt;
  }
  return it->second;
}

void reset_watches() {
  MutexLock lock(watches().mutex);
  watches().calls.clear();
  watches().any = false;
}

} // namespace cef_engine
