// The Chromium content backend: each browser is a page target of a Chromium process, in an
// app-style window of its own, driven over the DevTools pipe. Its parts live in one file each:
// the seam's calls (chromium_backend.cpp), processes, windows and sessions
// (chromium_windows.cpp), request interception (chromium_fetch.cpp) and what the page reports
// (chromium_page_events.cpp).
#pragma once

#include "browser/content_backend.h"
#include "content/chromium/protocol_connection.h"
#include "content/chromium/protocol_events.h"
#include "core/mutex.h"

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cef_engine {

ContentBackend& chromium_backend();
// Why the Chromium backend cannot run here (its program is missing), or none.
std::optional<std::string> chromium_unavailable();

// One Chromium process with what the backend knows of it.
struct ChromiumConnection {
  ProtocolConnection protocol;
  std::filesystem::path profile;
  int number = 0;
  // Guarded by the backend's mutex:
  bool retiring = false;    // its last window was closed by the engine: its end is expected
  bool user_closed = false; // every window it had was closed by the user
  std::deque<std::string> unclaimed_targets; // page targets no browser took yet
  int opens_in_flight = 0;                   // windows asked of a page, not yet seen
  std::set<std::string> granted_origins;     // loopback access granted (its profile's)
};
using ConnectionRef = std::shared_ptr<ChromiumConnection>;

// A command waiting for its page's session.
struct PendingCommand {
  std::string method;
  Json params;
  ProtocolConnection::OnReply on_reply;
};

// One browser as a Chromium page target. Guarded by the backend's mutex.
struct ChromiumPage {
  BrowserRef browser;
  FrameRef main_frame;
  ConnectionRef connection;
  std::string target_id;
  std::string session;       // the backend's own session on the target
  bool ready = false;        // its Page domain is on: commands go out at once
  std::string tools_session; // the runtime's DevTools methods and their events
  bool tools_failed = false; // its attach failed: the runtime's methods are answered failed
  int window_id = 0;
  bool minimized = false;
  bool closing = false;                             // the engine closes it
  bool target_gone = false;                         // its window is gone
  std::vector<PendingCommand> waiting;              // commands before the session exists
  std::vector<std::function<void()>> tools_waiting; // DevTools calls before their session's attach
  std::optional<HostGeometry> geometry;             // the engine's window, last asked
  bool core_navigation_pending = false;             // navigate() sent, no document yet
  std::uint64_t failed_navigation = 0;              // a load error already reported
  bool document_open = false;                       // committed, load end not yet told
  bool has_document = false;                        // a document committed, renderer live
  int status = 200;                                 // the main document's status
  std::string title;
};
using PageRef = std::shared_ptr<ChromiumPage>;

class ChromiumBackend : public ContentBackend {
public:
  // The seam (chromium_backend.cpp).
  void start() override;
  void stop() override;
  void attach(const BrowserRef& browser) override;
  void detach(const BrowserRef& browser) override;
  void frame_detached(const FrameRef&) override {}
  // Unload handlers run when Chromium closes the target; its beforeunload prompt is not
  // followed, so the page always may go.
  void run_unload_handlers(const BrowserRef&, std::function<void(bool)> answered) override {
    answered(true);
  }
  void navigate(const FrameRef& frame, RequestData request) override;
  void run_script(const FrameRef& frame, const std::string& code, const std::string& url, int line,
                  const std::string& thread) override;
  void dev_tools_method(const BrowserRef& browser, int id, const std::string& method,
                        const std::string& params) override;
  void load_own(const BrowserRef& browser, const RequestData& request,
                std::function<void(OwnAnswer)> done) override;
  void agent_detached(const BrowserRef&) override {}
  void host_geometry(const BrowserRef& browser, HostGeometry geometry) override;
  void focus(const BrowserRef& browser, bool focused) override;
  void zoom(const BrowserRef&, double) override {}
  void print(const BrowserRef&) override {}

  // The Chromium process a browser's page was started in (tests read its pid); 0 when none.
  pid_t process_of(int browser_id);

private:
  // Processes, windows and sessions (chromium_windows.cpp).
  ConnectionRef launch();
  void open_window(const PageRef& page);
  void on_event(const ConnectionRef& connection, const std::string& method, const Json& params,
                const std::string& session);
  void on_browser_event(const ConnectionRef& connection, const BrowserEvent& event);
  void on_target_created(const ConnectionRef& connection, const TargetCreated& info);
  void log_target(const ConnectionRef& connection, const TargetCreated& info, const char* taken_as);
  void claim_target(const ConnectionRef& connection, const PageRef& page,
                    const std::string& target_id);
  void on_sessions(const PageRef& page, const std::string& session);
  void on_tools_session(const PageRef& page, const std::string& session);
  void request_windows(const ConnectionRef& connection);
  void on_target_gone(const std::string& target_id);
  void on_process_end(const ConnectionRef& connection, ProcessEnd end);
  void apply_geometry(const PageRef& page);
  // Sends on the page's session now, or once it exists.
  void page_command(const PageRef& page, const std::string& method, Json params,
                    ProtocolConnection::OnReply on_reply = {});

  // Request interception (chromium_fetch.cpp).
  void on_request_paused(const PageRef& page, const RequestPaused& paused);
  void on_unreadable_event(const ConnectionRef& connection, const MessageOutline& outline);
  void fail_paused_request(const ConnectionRef& connection, const std::string& session,
                           const std::string& request_id, const char* reason);
  void answer_request(const PageRef& page, const std::string& request_id, bool main_document,
                      std::uint64_t navigation, FetchResult result);
  void grant_loopback_then(const PageRef& page, const std::string& url, std::function<void()> then);

  // What the page reports (chromium_page_events.cpp).
  void on_page_event(const PageRef& page, const PageEvent& event);
  void on_tools_event(const PageRef& page, const std::string& method, const Json& params);
  void on_navigate_reply(const PageRef& page, std::uint64_t navigation, const std::string& url,
                         const Reply& reply);
  void on_title(const PageRef& page, const std::string& title);
  void on_target_crashed(const TargetCrashed& crash);

  PageRef page_of(int browser_id);
  PageRef page_by_session(const std::string& session, bool& tools);
  PageRef page_by_target(const std::string& target_id);

  // Guards everything below and the fields the structures above mark. Never held across a send
  // or a call into the core.
  Mutex mutex_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  int launches_ GUARDED_BY(mutex_) = 0;
  std::filesystem::path profiles_ GUARDED_BY(mutex_);
  bool profiles_temporary_ GUARDED_BY(mutex_) = false;
  ConnectionRef current_ GUARDED_BY(mutex_);
  std::vector<ConnectionRef> connections_ GUARDED_BY(mutex_); // every one started, until stop
  std::map<int, PageRef> pages_ GUARDED_BY(mutex_);
  std::deque<PageRef> awaiting_window_ GUARDED_BY(mutex_);
};

ChromiumBackend& chromium();

} // namespace cef_engine
