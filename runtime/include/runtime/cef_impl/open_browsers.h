// The browsers made with one of the runtime's clients that have not closed yet: the windows' own,
// and those the engine opened for their pages (popups, DevTools windows), which no window holds.
// The life-span handler enters each when the engine reports it made and takes it out when the
// engine reports it closing; the shutdown closes those no window holds, so none reaches the
// engine's shutdown open. A popup counts as open until the native window the engine showed it in
// is gone too: the engine closes that window on its own, after the browser. No notice tells of
// that window's end, so the windows are looked at, and those gone forgotten, whenever a browser
// is made or closes and when the shutdown asks whether all is closed.
//
// Threads: the UI thread (the life-span handler and the shutdown). The records are guarded by
// their cell; references leave the hold before they are called or released. Copies share them.
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/mutex_cell.h"

#include "cef_api/cef_api.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace runtime {

class OpenBrowsers {
public:
  void add(const EngineRef<cef_browser_t>& browser) const;
  void remove(std::int32_t browser_id) const;
  // No browser open, and no popup's window left to close.
  bool empty() const;
  // Asks each browser here that is not in `held` to close; its page may refuse.
  void close_all_but(const std::set<std::int32_t>& held) const;
  // Destroys the native host windows of those still here, which ends them.
  void destroy_hosts() const;
  // Lets go of every reference, whatever is still open: the end of the shutdown.
  void clear() const;
  // How many windows of closed popups are kept until they are gone.
  std::size_t closing_popup_windows() const;

private:
  struct Open {
    EngineRef<cef_browser_t> browser;
    HWND popup_window = nullptr; // the top-level window a popup is shown in; null otherwise
  };
  struct Records {
    std::map<std::int32_t, Open> open;
    std::vector<HWND> closing_popup_windows; // their browsers closed, the windows not yet
  };

  std::vector<EngineRef<cef_browser_t>> list() const;
  void forget_closed_popup_windows() const;

  MutexCell<Records> records_;
};

} // namespace runtime
