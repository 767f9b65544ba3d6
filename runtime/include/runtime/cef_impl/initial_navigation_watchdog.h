// The initial navigation watchdogs: one short-lived thread per new browser that makes sure the
// browser really shows its web view's start page. After a first wait it loads the start page
// into the main frame in every pass in which that frame is still empty or on "about:blank", and
// ends at the first other URL or when its budget is spent.
//
// A watchdog calls the browser and its frame directly from its own thread (the engine accepts
// that on any thread) and shares no runtime state. It must not outlive the engine, though: the
// registry (`NavigationWatchdogs`) keeps every watchdog `start_initial_navigation_watchdog`
// started, and `shut_down` (the run loop's, before the engine shuts down) wakes them from their
// waits and joins them, so none calls the engine afterwards.
//
// Threads: `start_initial_navigation_watchdog` on the engine's UI thread, the bodies
// (`initial_navigation_watchdog`) on their own threads, `shut_down` on the UI thread. The control
// block's mutex guards its fields; no engine call is made under it.
#pragma once

#include "runtime/cef_impl/engine_ref.h"

#include "cef_api/cef_api.h"
#include "lib/thread.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace runtime {

struct WatchdogTiming {
  std::chrono::milliseconds first_wait{1000};
  std::chrono::milliseconds pass{100};
  // Passes are made while less than this has passed since the first wait ended.
  std::chrono::milliseconds budget{5000};
};

class NavigationWatchdogs {
public:
  explicit NavigationWatchdogs(WatchdogTiming timing = {});
  ~NavigationWatchdogs();
  NavigationWatchdogs(const NavigationWatchdogs&) = delete;
  NavigationWatchdogs& operator=(const NavigationWatchdogs&) = delete;

  // Interrupts every waiting watchdog and joins them all; later starts start nothing.
  void shut_down();

  // Watchdogs whose body has not ended yet.
  std::size_t running() const;

  struct Control {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;               // guarded by mutex
    std::size_t running = 0;             // guarded by mutex
    std::vector<std::uint64_t> finished; // guarded by mutex: ended, not joined yet
    std::map<std::uint64_t, sigmo::JoinHandle<void>> threads; // guarded by mutex
    std::uint64_t next_id = 0;                                // guarded by mutex
  };

private:
  friend void start_initial_navigation_watchdog(NavigationWatchdogs& watchdogs,
                                                EngineRef<cef_browser_t> browser,
                                                std::string start_url);

  // Joins the watchdogs that have ended by themselves.
  void reap_finished();

  const WatchdogTiming timing_;
  std::shared_ptr<Control> control_ = std::make_shared<Control>();
};

// Takes over the browser reference and the start URL and starts the browser's watchdog in the
// registry. Starts no thread for the start URL "about:blank", nor once the registry was shut down
// (the reference is released at once). A thread that cannot be started is a fatal error.
void start_initial_navigation_watchdog(NavigationWatchdogs& watchdogs,
                                       EngineRef<cef_browser_t> browser, std::string start_url);

} // namespace runtime
