// The content seam: the one interface through which the engine core has pages loaded and run.
//
// The core keeps browsers, frames, the runtime's handlers with their order and threads, and the
// resource pipeline; a backend keeps what pages are (documents, scripts, DevTools domains). The
// simulated backend is the only one today; a backend driving a real browser would answer the
// same calls, its requests going through `ContentCore::fetch` so the runtime's handlers serve
// every one of them.
#pragma once

#include "content/request_objects.h"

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
  bool stopped = false; // on_before_browse refused a redirect: nothing more is reported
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

// The core side, given to the backend. Callable on any thread; the calls that reach the
// runtime's handlers run them on the UI thread.
class ContentCore {
public:
  virtual ~ContentCore() = default;
  // Runs the resource pipeline on the I/O thread; `done` runs on the UI thread, unless the
  // request was cancelled (frame navigated again, browser closed).
  virtual void fetch(const FrameRef& frame, RequestData request, FetchDone done) = 0;
  virtual void committed(const FrameRef& frame, const std::string& url, int status,
                         const HeaderList& headers) = 0;
  virtual void title_changed(const FrameRef& frame, const std::string& title) = 0;
  virtual void favicons_changed(const FrameRef& frame, const std::vector<std::string>& urls) = 0;
  // A child frame of `parent`, navigated to `url` by the core's navigation steps.
  virtual void frame_created(const FrameRef& parent, const std::string& url) = 0;
  virtual void load_finished(const FrameRef& frame, int status) = 0;
  virtual void load_failed(const FrameRef& frame, int code, const std::string& text,
                           const std::string& url) = 0;
  virtual void dev_tools_message(const BrowserRef& browser, const std::string& json) = 0;
  virtual void renderer_terminated(const BrowserRef& browser, cef_termination_status_t status,
                                   int code) = 0;
};

class ContentBackend {
public:
  virtual ~ContentBackend() = default;
  virtual void attach(const BrowserRef& browser) = 0;
  // After on_before_browse allowed it (UI thread).
  virtual void navigate(const FrameRef& frame, RequestData request) = 0;
  // Any thread; `thread` names the caller's.
  virtual void run_script(const FrameRef& frame, const std::string& code, const std::string& url,
                          int line, const std::string& thread) = 0;
  // Answers through ContentCore::dev_tools_message, inside this call (UI thread).
  virtual void dev_tools_method(const BrowserRef& browser, int id, const std::string& method,
                                const std::string& params) = 0;
  virtual void detach(const BrowserRef& browser) = 0;

  // The backend's own loading of a request no runtime handler serves (I/O thread); `done` may
  // run later, on any thread.
  virtual void load_own(const BrowserRef& browser, const RequestData& request,
                        std::function<void(OwnAnswer)> done) = 0;
  // The renderer died: the DevTools event the page's agent sends for it, if any, and the
  // domains it had enabled are gone.
  virtual std::optional<std::string> renderer_gone(const BrowserRef& browser) = 0;
  // An agent detached (test control): its domains are disabled.
  virtual void agent_detached(const BrowserRef& browser) = 0;
};

// What a backend may read of the core's browsers and frames, which stay opaque to it.
// Any thread, except frame_navigation (UI thread).
int browser_id(const BrowserRef& browser);
// The frame's browser, or null once it is gone.
BrowserRef frame_browser(const FrameRef& frame);
bool is_main_frame(const FrameRef& frame);
// Grows with each navigation of the frame: an answer for an older one is dropped.
std::uint64_t frame_navigation(const FrameRef& frame);

ContentBackend& content_backend();
ContentCore& content_core();

} // namespace cef_engine
