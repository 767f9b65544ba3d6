// The resource pipeline of one request, on the I/O thread: the runtime's request handlers,
// scheme handler factories and resource handlers, else the content backend's own loading.
#pragma once

#include "browser/content_backend.h"

namespace cef_engine {

// Starts a request of `frame` (any thread); `done` runs on the I/O thread unless the request is
// cancelled first or never runs: then it is destroyed unrun (ContentCore::fetch).
void start_fetch(const FrameRef& frame, RequestData request, FetchDone done,
                 FetchOptions options = {});
// Cancels the requests in flight for one frame (its new navigation) or a whole browser (its
// close, a renderer termination); `then` runs on the UI thread once they are cancelled.
// A download's request belongs to the browser and goes on.
void cancel_frame_requests(const FrameRef& frame);
// Every request of the browser's frames but its downloads (a new main-frame document).
void cancel_document_requests(const BrowserRef& browser);
void cancel_browser_requests(const BrowserRef& browser, std::function<void()> then);
// cef_shutdown, once the I/O thread has stopped: every request's handlers released unanswered.
void drop_all_requests();

} // namespace cef_engine
