#include "runtime/cef_impl/initial_navigation_watchdog.h"

#include "runtime/cef_impl/engine_string.h"

#include "lib/fatal.h"

#include <utility>

namespace runtime {
namespace {

using Clock = std::chrono::steady_clock;
using Control = NavigationWatchdogs::Control;

// Waits for `period` unless the registry stops meanwhile; true when it stopped.
bool wait_or_stop(Control& control, std::chrono::milliseconds period) {
  std::unique_lock lock(control.mutex);
  return control.changed.wait_for(lock, period, [&] { return control.stopping; });
}

// One pass: true when the main frame shows a page of its own and the watchdog is done.
bool settled_or_load(cef_browser_t* browser, const std::string& start_url) {
  auto frame = EngineRef<cef_frame_t>::adopt(call_method(browser, &cef_browser_t::get_main_frame));
  if (!frame) {
    return false;
  }
  const std::string current = take_userfree_string(call_method(frame.get(), &cef_frame_t::get_url));
  if (!current.empty() && current != "about:blank") {
    return true;
  }
  const EngineString target(start_url);
  call_method(frame.get(), &cef_frame_t::load_url, target.get());
  return false;
}

// The watchdog's passes, on its own thread: after the first wait, loads the start page while the
// main frame is empty or on "about:blank", until another URL shows or the budget is spent.
void initial_navigation_watchdog(Control& control, const WatchdogTiming& timing,
                                 const std::string& start_url, cef_browser_t* browser) {
  if (wait_or_stop(control, timing.first_wait)) {
    return;
  }
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < timing.budget) {
    if (settled_or_load(browser, start_url)) {
      return;
    }
    if (wait_or_stop(control, timing.pass)) {
      return;
    }
  }
}

} // namespace

NavigationWatchdogs::NavigationWatchdogs(WatchdogTiming timing) : timing_(timing) {}

NavigationWatchdogs::~NavigationWatchdogs() {
  shut_down();
}

void start_initial_navigation_watchdog(NavigationWatchdogs& watchdogs,
                                       EngineRef<cef_browser_t> browser, std::string start_url) {
  if (start_url == "about:blank") {
    return;
  }
  watchdogs.reap_finished();
  Control& control = *watchdogs.control_;
  std::unique_lock lock(control.mutex);
  if (control.stopping) {
    lock.unlock();
    browser.reset();
    return;
  }
  const std::uint64_t id = control.next_id++;
  ++control.running;
  auto body = [shared = watchdogs.control_, timing = watchdogs.timing_, id,
               browser = std::move(browser), url = std::move(start_url)]() mutable {
    initial_navigation_watchdog(*shared, timing, url, browser.get());
    browser.reset(); // before the registry learns the watchdog ended
    std::lock_guard done(shared->mutex);
    shared->finished.push_back(id);
    --shared->running;
    shared->changed.notify_all();
  };
  // Started under the lock, so a shutdown cannot miss it.
  auto started = sigmo::spawn_thread("", 0, std::move(body));
  if (!started.ok()) {
    --control.running;
    lock.unlock();
    sigmo::fatal("failed to spawn thread");
  }
  control.threads.emplace(id, std::move(started).value());
}

void NavigationWatchdogs::shut_down() {
  std::map<std::uint64_t, sigmo::JoinHandle<void>> threads;
  {
    std::lock_guard lock(control_->mutex);
    control_->stopping = true;
    control_->changed.notify_all();
    threads = std::move(control_->threads);
    control_->threads.clear();
    control_->finished.clear();
  }
  for (auto& [id, thread] : threads) {
    (void)thread.join();
  }
}

std::size_t NavigationWatchdogs::running() const {
  std::lock_guard lock(control_->mutex);
  return control_->running;
}

void NavigationWatchdogs::reap_finished() {
  std::vector<sigmo::JoinHandle<void>> ended;
  {
    std::lock_guard lock(control_->mutex);
    std::vector<std::uint64_t> not_yet_kept;
    for (std::uint64_t id : control_->finished) {
      auto found = control_->threads.find(id);
      if (found == control_->threads.end()) {
        not_yet_kept.push_back(id);
        continue;
      }
      ended.push_back(std::move(found->second));
      control_->threads.erase(found);
    }
    control_->finished = std::move(not_yet_kept);
  }
  for (auto& thread : ended) {
    (void)thread.join();
  }
}

} // namespace runtime
