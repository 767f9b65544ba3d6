// The simulated content backend: documents are fetched and read (title, icons, scripts,
// stylesheets, frames) but nothing is rendered and no script runs. Its own loading serves
// about:blank, data: URLs, loopback HTTP (libcurl) and test control's virtual sites
// (simulated_loading.h); what it keeps of pages is simulated_pages.h's, its DevTools agent
// simulated_agent.h's.
#pragma once

#include "browser/content_backend.h"
#include "content/simulated_agent.h"
#include "content/simulated_pages.h"

#include <string>
#include <vector>

namespace cef_engine {

ContentBackend& simulated_backend();
std::vector<SimulatedDocument> simulated_documents(int browser_id);
// The page navigates its frame (a link followed, test control's): the core decides, and an
// allowed navigation loads like any other.
void simulate_page_navigation(const FrameRef& frame, const std::string& url,
                              cef_transition_type_t transition, bool user_gesture);
// The page moves its frame to `url` within its document (a fragment, the history API).
void simulate_same_document_navigation(const FrameRef& frame, const std::string& url, bool replace);
// Test control gives the page an unload handler that runs at the next close (or takes it away);
// one that keeps the page calls the close off.
void simulate_unload_handler(const BrowserRef& browser, bool pending, bool keeps_page);
// Test control's user closes the browser's own window.
void simulate_user_close(const BrowserRef& browser);
void simulate_user_move(const BrowserRef& browser, int x, int y);
void simulate_user_resize(const BrowserRef& browser, int width, int height);
// Test control kills the browser's renderer: its death is reported with the crash event when the
// page's agent had the Inspector domain enabled (and `timing` is not None).
void simulate_renderer_death(const BrowserRef& browser, cef_termination_status_t status, int code,
                             CrashEventTiming timing);
void reset_simulated_backend();

} // namespace cef_engine
