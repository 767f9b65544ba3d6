// The content seam: the one interface through which the engine core has pages loaded and run.
// It is declared here, by the browser layer that calls it; the backends in content/ implement it.
//
// The core keeps browsers, frames, the runtime's handlers with their order and threads, and the
// resource pipeline; a backend keeps what pages are (documents, scripts, DevTools domains). Two
// backends answer the same calls: the simulated one and Chromium driven over its DevTools pipe,
// whose requests go through `ContentCore::fetch` so the runtime's handlers serve them.
#pragma once

#include "browser/request_objects.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cef_engine {

struct BrowserState;
struct FrameState;
using BrowserRef = std::shared_ptr<BrowserState>;
using FrameRef = std::shared_ptr<FrameState>;

// What the resource pipeline answered for one request.
struct FetchResult {
  int error = 0; // a cef_errorcode_t; 0 when a response came
  std::string error_text;
  std::string url; // the final URL, after redirects
  int status = 0;
  std::string mime_type;
  HeaderList headers;
  std::string body;
  bool stopped = false;      // on_before_browse refused a redirect: the navigation stops, no error
  std::string redirect_to;   // a redirect not followed (FetchOptions): where it sends the request
  bool pass_through = false; // no runtime handler or factory took it: the browser loads it itself
};

// How the core runs a backend's request.
struct FetchOptions {
  // Off: a redirect is answered (redirect_to) after on_resource_redirect, for the backend's
  // browser to follow with a request of its own.
  bool follow_redirects = true;
  // On: a request no runtime handler or factory serves is answered pass_through instead of
  // being loaded by the backend's load_own.
  bool pass_through = false;
};
using FetchDone = std::function<void(FetchResult)>;

// What a backend's own loading (requests no runtime handler serves) answers.
struct OwnAnswer {
  int error = 0;
  int status = 0;
  std::string mime_type;
  HeaderList headers;
  std::string body;
  bool hold = false; // the request waits until its frame navigates again or the browser closes
};

// Where the browser's host window is, in pixels, and whether it shows.
struct HostGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool visible = false;
};

// A renderer died, as its backend saw it.
struct RendererDeath {
  cef_termination_status_t status = TS_ABNORMAL_TERMINATION;
  int code = 0;
  bool crash_event = false;       // the page's agent sends Inspector.targetCrashed
  bool crash_event_first = false; // ... before the request handler hears of the death
};

// The core side, given to the backend. Callable on any thread; the calls that reach the
// runtime's handlers run them on the UI thread.
class ContentCore {
public:
  virtual ~ContentCore() = default;
  // Runs the resource pipeline on the I/O thread, where `done` runs too (a backend that needs the
  // UI thread for the answer posts it there), unless the core lets go of the request: cancelled
  // (frame navigated again, browser closed, renderer died) or never run (browser closing, frame
  // removed, shutdown). Then `done` is destroyed unrun, on the thread that lets go of it; a
  // backend whose browser waits for an answer gives it then.
  virtual void fetch(const FrameRef& frame, RequestData request, FetchOptions options,
                     FetchDone done) = 0;
  // The page started a navigation of `frame` (link, `location`, form post; any thread): the
  // core asks on_before_browse on the UI thread and answers `decided` there with the request
  // to load, or none when it was refused (the backend then cancels it).
  using NavigationDecided = std::function<void(std::optional<RequestData>)>;
  virtual void navigation_started(const FrameRef& frame, const std::string& url,
                                  cef_transition_type_t transition, bool user_gesture,
                                  NavigationDecided decided) = 0;
  virtual void committed(const FrameRef& frame, const std::string& url, int status,
                         const HeaderList& headers) = 0;
  // The page moved the frame to `url` within its document (a fragment, the history API; any
  // thread): the frame's URL and the history follow, an entry pushed unless `replaces` or the
  // URL is the current one.
  virtual void navigated_within_document(const FrameRef& frame, const std::string& url,
                                         bool replaces) = 0;
  virtual void title_changed(const FrameRef& frame, const std::string& title) = 0;
  virtual void favicons_changed(const FrameRef& frame, const std::vector<std::string>& urls) = 0;
  // The page made a child frame of `parent` (an <iframe>): the core makes the frame and hands
  // it to `attached` on the UI thread; the backend then navigates it as the page does.
  virtual void frame_attached(const FrameRef& parent,
                              std::function<void(const FrameRef&)> attached) = 0;
  // A child frame left the page (its <iframe> removed, or the document that held it replaced;
  // any thread): the core cancels its requests and removes it on the UI thread, and nothing of
  // it reaches the runtime after. A main frame never detaches.
  virtual void frame_detached(const FrameRef& frame) = 0;
  virtual void load_finished(const FrameRef& frame, int status) = 0;
  virtual void load_failed(const FrameRef& frame, int code, const std::string& text,
                           const std::string& url) = 0;
  // The navigation ended with neither document nor error (the core refused its redirect).
  virtual void load_stopped(const FrameRef& frame) = 0;
  // A protocol message (any thread): a result when it carries an "id", else an event.
  virtual void dev_tools_message(const BrowserRef& browser, const std::string& json) = 0;
  // The browser's renderer died (any thread): its requests are cancelled, then the runtime
  // hears of it on the UI thread.
  virtual void renderer_died(const BrowserRef& browser, RendererDeath death) = 0;
  // The user closed the browser's own window (any thread): handled on the UI thread as a user
  // close (do_close first).
  virtual void user_closed_window(const BrowserRef& browser) = 0;
  // The user moved or resized the browser's window (any thread): handled on the UI thread, the
  // Views window it is shown in asked as for any user move, or its own host window moved.
  virtual void user_moved_window(const BrowserRef& browser, int x, int y) = 0;
  virtual void user_resized_window(const BrowserRef& browser, int width, int height) = 0;
};

class ContentBackend {
public:
  virtual ~ContentBackend() = default;
  // cef_initialize, once the I/O thread runs; cef_shutdown, before the I/O thread stops (UI
  // thread).
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void attach(const BrowserRef& browser) = 0;
  // A navigation the core started (load_url, history, test control), after on_before_browse
  // allowed it (UI thread).
  virtual void navigate(const FrameRef& frame, RequestData request) = 0;
  // Any thread; `thread` names the caller's.
  virtual void run_script(const FrameRef& frame, const std::string& code, const std::string& url,
                          int line, const std::string& thread) = 0;
  // Called on the UI thread; answers through ContentCore::dev_tools_message, inside this call
  // or later from any thread, with the call's id. `params` is the call's JSON object as given.
  virtual void dev_tools_method(const BrowserRef& browser, int id, const std::string& method,
                                const std::string& params) = 0;
  virtual void detach(const BrowserRef& browser) = 0;
  // The page's unload handlers run before the browser closes (UI thread): `answered` says
  // whether the page may go, inside this call when there is nothing to run, else later from any
  // thread.
  virtual void run_unload_handlers(const BrowserRef& browser,
                                   std::function<void(bool may_go)> answered) = 0;
  // A child frame left (UI thread): the core removed it, whether it or the backend saw it go
  // first; nothing more is reported for it.
  virtual void frame_detached(const FrameRef& frame) = 0;

  // The backend's own loading of a request no runtime handler serves (I/O thread); `done` may
  // run later, on any thread.
  virtual void load_own(const BrowserRef& browser, const RequestData& request,
                        std::function<void(OwnAnswer)> done) = 0;
  // An agent detached (test control): its domains are disabled.
  virtual void agent_detached(const BrowserRef& browser) = 0;

  // What the runtime asks of the browser's host window and page (UI thread), after the core
  // recorded it; a real browser's window follows.
  virtual void host_geometry(const BrowserRef& browser, HostGeometry geometry) = 0;
  virtual void focus(const BrowserRef& browser, bool focused) = 0;
  virtual void zoom(const BrowserRef& browser, double level) = 0;
  virtual void print(const BrowserRef& browser) = 0;
};

// What a backend may read of the core's browsers and frames, which stay opaque to it.
// Any thread, except find_frame (UI thread).
int browser_id(const BrowserRef& browser);
// The frame's browser, or null once it is gone.
BrowserRef frame_browser(const FrameRef& frame);
// The browser's main frame, the same one for its whole life.
FrameRef main_frame(const BrowserRef& browser);
bool is_main_frame(const FrameRef& frame);
// The frame's handle, never reused in the process; find_frame turns it back into the frame while
// it is attached (UI thread).
std::uint64_t frame_id(const FrameRef& frame);
FrameRef find_frame(const BrowserRef& browser, std::uint64_t frame_id);
// Grows with each navigation of the frame: an answer for an older one is dropped.
std::uint64_t frame_navigation(const FrameRef& frame);

// The DevTools window's internal page, shown without a request like about:blank.
inline constexpr const char* kDevToolsPage = "devtools://inspector";

// The content layer above installs its entry points when the library loads; the browser layer
// reaches it only through them.
// The backend chosen at cef_initialize (the simulated one before).
void install_content_backend(ContentBackend& (*chosen)());
ContentBackend& content_backend();
// The resource pipeline's entry points.
struct RequestHooks {
  // Starts a request of `frame` (any thread); `done` runs on the I/O thread unless the request
  // is cancelled first or never runs: then it is destroyed unrun (ContentCore::fetch).
  void (*fetch)(const FrameRef& frame, RequestData request, FetchDone done,
                FetchOptions options) = nullptr;
  // Cancels the requests in flight of one frame (its new navigation), of a browser's document
  // (a new main-frame document; downloads go on) or of the whole browser (its close, a
  // renderer's death; `then` runs on the UI thread once they are cancelled).
  void (*cancel_frame)(const FrameRef& frame) = nullptr;
  void (*cancel_document)(const BrowserRef& browser) = nullptr;
  void (*cancel_browser)(const BrowserRef& browser, std::function<void()> then) = nullptr;
};
void install_request_hooks(const RequestHooks& hooks);
const RequestHooks& request_hooks();

} // namespace cef_engine
