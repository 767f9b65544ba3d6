// The state behind a browser and its frames.
//
// A browser's state is read from several threads (frames, is_valid, the inspection functions):
// the fields after its mutex are guarded by it, and the mutex is never held across a call out
// of the engine. The fields marked UI thread only are touched on the UI thread alone; the rest
// are set at creation and fixed after.
#pragma once

#include "cef_api/cef_api.h"
#include "core/kept.h"
#include "core/life.h"
#include "core/mutex.h"
#include "core/runtime_ref.h"
#include "views/browser_params.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cef_engine {

struct BrowserState;
struct BrowserViewState;
struct DevToolsObserverEntry;

// What became of one request of the browser, kept while records are.
struct RequestLogEntry {
  std::string url;
  std::string method;
  bool is_navigation = false;
  std::string route;                       // "handler", "factory", "backend" or "browser"
  std::vector<std::string> response_calls; // the resource handler's response setter calls
  int status = 0;
  std::string mime_type;
  std::string body;
  int error = 0;
  bool complete = false;
};

// One frame of a browser: the main frame, or a child frame an <iframe> made.
struct FrameState {
  std::uint64_t id = 0; // never reused in the process: a backend's handle on the frame
  std::weak_ptr<BrowserState> browser;
  cef_frame_t* self = nullptr; // valid while the browser keeps it
  bool main = false;
  // UI thread only: how the navigation in flight commits.
  cef_transition_type_t transition = TT_EXPLICIT;
  std::ptrdiff_t history_target = -1; // back/forward: the history entry; -1 push; -2 keep
  int redirects = 0;
  // From an allowed navigation to its load's end or error: a newer one aborts it.
  bool loading = false;
  std::string loading_url;
  bool detached = false; // an old document's child frame: it takes no navigation or event
  // Guarded by the browser's mutex (not annotated: the analysis cannot name another object's
  // mutex through a weak reference). Written on the UI thread; a backend reads the navigation
  // count from the thread its answer arrives on.
  std::uint64_t navigation = 0; // grows with each navigation; older answers are dropped
  std::u16string url;
  bool url_absent = false; // get_url answers null until a commit (test control's browsers)
};

struct BrowserState {
  int id = 0;
  bool popup = false;
  int runtime_style = 0;
  cef_browser_t* browser = nullptr; // valid while `keep_browser` holds it
  cef_browser_host_t* host = nullptr;
  cef_frame_t* main_frame = nullptr;
  std::shared_ptr<FrameState> main_state;
  Kept<cef_browser_t> keep_browser; // the engine's references until the close ends
  Kept<cef_browser_host_t> keep_host;
  Kept<cef_frame_t> keep_frame;
  Held<cef_client_t> client;
  Kept<cef_dictionary_value_t> extra_info;
  Kept<cef_request_context_t> context;
  BrowserSettings settings;
  std::shared_ptr<BrowserViewState> view; // a browser view's browser, until the close ends
  Kept<cef_browser_view_t> keep_view;
  bool native_top_level = false;
  bool waiting_for_host = false; // do_close answered 1
  bool standalone = false;       // test control's: no window, ends quietly at cef_shutdown
  // UI thread only.
  std::vector<std::shared_ptr<FrameState>> child_frames;
  std::vector<Kept<cef_frame_t>> keep_child_frames;
  bool renderer_live = false;

  // Open: takes new work (navigations, prompts, downloads, popups). Any thread.
  bool accepts_work() const {
    MutexLock lock(mutex);
    return life == Life::Open;
  }
  // Not yet closed: its objects still answer (a closing browser finishes what it started).
  bool not_closed() const {
    MutexLock lock(mutex);
    return life != Life::Closed;
  }

  mutable Mutex mutex; // guards the fields below; never held across a call out
  Life life GUARDED_BY(mutex) = Life::Open;
  HWND host_window GUARDED_BY(mutex) = nullptr;
  std::u16string url GUARDED_BY(mutex);
  std::vector<std::u16string> history GUARDED_BY(mutex);
  std::size_t history_index GUARDED_BY(mutex) = 0;
  double zoom GUARDED_BY(mutex) = 0.0;
  bool focused GUARDED_BY(mutex) = false;
  int prints GUARDED_BY(mutex) = 0;
  std::vector<RequestLogEntry> requests GUARDED_BY(mutex);
  std::vector<std::shared_ptr<DevToolsObserverEntry>>
      observers GUARDED_BY(mutex); // registration order
  int next_dev_tools_id GUARDED_BY(mutex) = 1;
  std::vector<std::string> dev_tools_log GUARDED_BY(mutex);
};

} // namespace cef_engine
