// The Chromium backend's side of the content seam: what the core asks of a browser becomes
// protocol commands on its page's session.
#include "content/chromium/chromium_backend.h"
#include "content/backend_choice.h"

#include "core/engine.h"

#include <unistd.h>

namespace cef_engine {
namespace {

// A script's source name, when it is a plain URL: it names the script in Chromium's stack traces.
std::string with_source_name(const std::string& code, const std::string& url) {
  if (url.empty() || url.find_first_of("\r\n \t") != std::string::npos) {
    return code;
  }
  return code + "\n//# sourceURL=" + url;
}

} // namespace

ChromiumBackend& chromium() {
  static ChromiumBackend* instance = new ChromiumBackend;
  return *instance;
}

ContentBackend& chromium_backend() {
  return chromium();
}

std::optional<std::string> chromium_unavailable() {
  std::string program = chromium_program();
  if (::access(program.c_str(), X_OK) != 0) {
    return "Chromium is not installed (" + program +
           " not found); install Debian's chromium package";
  }
  return std::nullopt;
}

void ChromiumBackend::attach(const BrowserRef& browser) {
  auto page = std::make_shared<ChromiumPage>();
  page->browser = browser;
  page->main_frame = main_frame(browser);
  {
    MutexLock lock(mutex_);
    pages_[browser_id(browser)] = page;
  }
  open_window(page);
}

void ChromiumBackend::detach(const BrowserRef& browser) {
  ConnectionRef connection;
  std::string target;
  {
    MutexLock lock(mutex_);
    auto it = pages_.find(browser_id(browser));
    if (it == pages_.end()) {
      return;
    }
    PageRef page = it->second;
    pages_.erase(it);
    page->closing = true;
    std::erase(awaiting_window_, page);
    connection = page->connection;
    target = page->target_id;
    bool last = connection != nullptr;
    for (const auto& [id, other] : pages_) {
      last = last && other->connection != connection;
    }
    if (last) {
      connection->retiring = true;
      if (current_ == connection) {
        current_.reset();
      }
    }
    // The page's frame keeps the browser's state alive: let both go.
    page->main_frame.reset();
    page->browser.reset();
    page->tools_waiting.clear();
  }
  if (connection && !target.empty()) {
    connection->protocol.send("Target.closeTarget", {{"targetId", target}});
  }
}

void ChromiumBackend::navigate(const FrameRef& frame, RequestData request) {
  BrowserRef browser = frame_browser(frame);
  PageRef page = browser ? page_of(browser_id(browser)) : nullptr;
  if (!page || !is_main_frame(frame)) {
    return; // child frames navigate as their page does
  }
  std::uint64_t navigation = frame_navigation(frame);
  {
    MutexLock lock(mutex_);
    page->core_navigation_pending = true;
    page->document_open = false;
  }
  std::string url = request.url;
  page_command(page, "Page.navigate", {{"url", url}}, [this, page, navigation, url](Reply reply) {
    on_navigate_reply(page, navigation, url, reply);
  });
}

void ChromiumBackend::run_script(const FrameRef& frame, const std::string& code,
                                 const std::string& url, int line, const std::string& thread) {
  (void)line;
  (void)thread;
  BrowserRef browser = frame_browser(frame);
  PageRef page = browser ? page_of(browser_id(browser)) : nullptr;
  // Only the main frame's context is known to the backend; a child frame's script is dropped
  // rather than run in the wrong document.
  if (!page || !is_main_frame(frame)) {
    return;
  }
  page_command(page, "Runtime.evaluate",
               {{"expression", with_source_name(code, url)}, {"userGesture", true}});
}

void ChromiumBackend::dev_tools_method(const BrowserRef& browser, int id, const std::string& method,
                                       const std::string& params) {
  Json arguments = Json::parse(params, nullptr, false);
  if (!arguments.is_object()) {
    arguments = Json::object();
  }
  PageRef page = page_of(browser_id(browser));
  auto answer = [browser, id](Reply reply) {
    Json message = {{"id", id}};
    message[reply.failed ? "error" : "result"] = std::move(reply.value);
    content_core().dev_tools_message(browser, message.dump());
  };
  if (!page) {
    answer({true, {{"code", -32000}, {"message", "the browser has no page"}}});
    return;
  }
  // Goes on the page's own DevTools session, never elsewhere: a call for a session that could not
  // be attached (or a page closed before it was) is answered failed.
  auto send = [page, method, arguments, answer] {
    std::string session;
    ConnectionRef connection;
    {
      MutexLock lock(chromium().mutex_);
      session = page->tools_session;
      connection = page->connection;
    }
    if (session.empty()) {
      answer(
          {true, {{"code", -32000}, {"message", "the page's DevTools session is not attached"}}});
    } else if (!connection || !connection->protocol.send(method, arguments, session, answer)) {
      answer({true, {{"code", -32000}, {"message", "the browser's page is gone"}}});
    }
  };
  {
    MutexLock lock(mutex_);
    if (page->tools_session.empty() && !page->tools_failed && !page->closing) {
      page->tools_waiting.push_back(send);
      return;
    }
  }
  send();
}

void ChromiumBackend::load_own(const BrowserRef&, const RequestData&,
                               std::function<void(OwnAnswer)> done) {
  // Requests no runtime handler serves pass through to Chromium (FetchOptions::pass_through).
  OwnAnswer answer;
  answer.error = ERR_FAILED;
  done(answer);
}

void ChromiumBackend::host_geometry(const BrowserRef& browser, HostGeometry geometry) {
  PageRef page = page_of(browser_id(browser));
  if (!page) {
    return;
  }
  {
    MutexLock lock(mutex_);
    page->geometry = geometry;
  }
  apply_geometry(page);
}

void ChromiumBackend::focus(const BrowserRef& browser, bool focused) {
  PageRef page = page_of(browser_id(browser));
  if (page && focused) {
    page_command(page, "Page.bringToFront", Json::object());
  }
}

pid_t ChromiumBackend::process_of(int browser_id) {
  PageRef page = page_of(browser_id);
  MutexLock lock(mutex_);
  return page && page->connection ? page->connection->protocol.pid() : 0;
}

void ChromiumBackend::page_command(const PageRef& page, const std::string& method, Json params,
                                   ProtocolConnection::OnReply on_reply) {
  std::string session;
  ConnectionRef connection;
  {
    MutexLock lock(mutex_);
    // A closing page's commands are dropped, all but the answers to requests Chromium holds
    // paused (the Fetch domain's): those still go out while its target closes.
    if (page->closing && !method.starts_with("Fetch.")) {
      return;
    }
    if (!page->ready) {
      page->waiting.push_back({method, std::move(params), std::move(on_reply)});
      return;
    }
    session = page->session;
    connection = page->connection;
  }
  connection->protocol.send(method, std::move(params), session, std::move(on_reply));
}

PageRef ChromiumBackend::page_of(int browser_id) {
  MutexLock lock(mutex_);
  auto it = pages_.find(browser_id);
  return it == pages_.end() ? nullptr : it->second;
}

PageRef ChromiumBackend::page_by_session(const std::string& session, bool& tools) {
  MutexLock lock(mutex_);
  for (const auto& [id, page] : pages_) {
    if (page->session == session || page->tools_session == session) {
      tools = page->tools_session == session;
      return page;
    }
  }
  return nullptr;
}

PageRef ChromiumBackend::page_by_target(const std::string& target_id) {
  MutexLock lock(mutex_);
  for (const auto& [id, page] : pages_) {
    if (page->target_id == target_id) {
      return page;
    }
  }
  return nullptr;
}

} // namespace cef_engine
