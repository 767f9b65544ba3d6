// What a page's target reports, turned into what the core tells the runtime: commits, load ends
// and errors, titles, renderer deaths, and the runtime's own DevTools events.
#include "content/backend_choice.h"
#include "content/chromium/chromium_backend.h"

#include "core/posting.h"

namespace cef_engine {
namespace {

// The load error Chromium names in a navigation's "errorText" ("net::ERR_..."); 0 for an
// aborted navigation, which the core has already reported in its own way.
int error_code(const std::string& text) {
  static const std::pair<const char*, int> known[] = {
      {"net::ERR_ABORTED", 0},
      {"net::ERR_NAME_NOT_RESOLVED", ERR_NAME_NOT_RESOLVED},
      {"net::ERR_CONNECTION_REFUSED", ERR_CONNECTION_REFUSED},
      {"net::ERR_UNKNOWN_URL_SCHEME", ERR_UNKNOWN_URL_SCHEME}};
  for (const auto& [name, code] : known) {
    if (text == name) {
      return code;
    }
  }
  return ERR_FAILED;
}

cef_termination_status_t termination_status(const std::string& status) {
  if (status == "crashed") {
    return TS_PROCESS_CRASHED;
  }
  if (status == "killed") {
    return TS_PROCESS_WAS_KILLED;
  }
  if (status == "oom") {
    return TS_PROCESS_OOM;
  }
  if (status == "failed to launch") {
    return TS_LAUNCH_FAILED;
  }
  return TS_ABNORMAL_TERMINATION;
}

} // namespace

void ChromiumBackend::on_page_event(const PageRef& page, const std::string& method,
                                    const Json& params) {
  FrameRef frame;
  std::string target;
  {
    MutexLock lock(mutex_);
    frame = page->main_frame;
    target = page->target_id;
  }
  if (!frame) {
    return;
  }
  if (method == "Page.frameNavigated") {
    const Json& info = params["frame"];
    if (info.contains("parentId") || info.contains("unreachableUrl")) {
      return; // a child frame, or the error page of a load already reported failed
    }
    std::string url = info.value("url", std::string()) + info.value("urlFragment", std::string());
    int status = 200;
    {
      MutexLock lock(mutex_);
      page->core_navigation_pending = false;
      page->document_open = true;
      page->has_document = true;
      page->title.clear();
      status = page->status;
    }
    content_core().committed(frame, url, status, {});
  } else if (method == "Runtime.bindingCalled") {
    if (params.value("name", std::string()) == "cefTitle") {
      on_title(page, params.value("payload", std::string()));
    }
  } else if (method == "Page.loadEventFired") {
    int status = 200;
    {
      MutexLock lock(mutex_);
      if (!std::exchange(page->document_open, false)) {
        return;
      }
      status = std::exchange(page->status, 200);
    }
    content_core().load_finished(frame, status);
  } else if (method == "Page.navigatedWithinDocument") {
    if (params.value("frameId", std::string()) != target) {
      return;
    }
    bool core_started = false;
    {
      MutexLock lock(mutex_);
      core_started = std::exchange(page->core_navigation_pending, false);
    }
    std::string url = params.value("url", std::string());
    if (core_started) { // load_url to a fragment of the document shown: its load ends at once
      content_core().committed(frame, url, 200, {});
      content_core().load_finished(frame, 200);
    } else { // the page's own fragment link or history API call; a replacement is not told
      content_core().navigated_within_document(frame, url, false);
    }
  } else if (method == "Page.frameRequestedNavigation") {
    // A file dropped on the page asks for a file: URL, which a web page may not open itself: the
    // runtime's navigation filter decides, and only an allowed one is opened, by the browser.
    std::string url = params.value("url", std::string());
    if (params.value("frameId", std::string()) != target || !url.starts_with("file:")) {
      return;
    }
    content_core().navigation_started(frame, url, TT_LINK, true,
                                      [this, page, url](std::optional<RequestData> decided) {
                                        if (!decided) {
                                          return;
                                        }
                                        {
                                          MutexLock lock(mutex_);
                                          page->core_navigation_pending = true;
                                        }
                                        page_command(page, "Page.navigate", {{"url", url}});
                                      });
  }
}

void ChromiumBackend::on_tools_event(const PageRef& page, const std::string& method,
                                     const Json& params) {
  BrowserRef browser;
  {
    MutexLock lock(mutex_);
    browser = page->browser;
  }
  if (browser) {
    Json message = {{"method", method}, {"params", params}};
    content_core().dev_tools_message(browser, message.dump());
  }
}

void ChromiumBackend::on_navigate_reply(const PageRef& page, std::uint64_t navigation,
                                        const std::string& url, const Reply& reply) {
  std::string text = reply.failed ? reply.value.value("message", std::string("net::ERR_FAILED"))
                                  : reply.value.value("errorText", std::string());
  int code = text.empty() ? 0 : error_code(text);
  if (code == 0) {
    return;
  }
  post_ui([this, page, navigation, url, text, code] {
    FrameRef frame;
    {
      MutexLock lock(mutex_);
      frame = page->main_frame;
      if (!frame || page->failed_navigation == navigation) {
        return;
      }
      page->core_navigation_pending = false;
    }
    if (frame_navigation(frame) == navigation) {
      content_core().load_failed(frame, code, text, url);
    }
  });
}

void ChromiumBackend::on_title(const PageRef& page, const std::string& title) {
  FrameRef frame;
  {
    MutexLock lock(mutex_);
    if (title.empty() || title == page->title || title == "about:blank" || !page->has_document) {
      return;
    }
    page->title = title;
    frame = page->main_frame;
  }
  if (frame) {
    content_core().title_changed(frame, title);
  }
}

void ChromiumBackend::on_target_crashed(const Json& params) {
  PageRef page = page_by_target(params.value("targetId", std::string()));
  if (!page) {
    return;
  }
  BrowserRef browser;
  {
    MutexLock lock(mutex_);
    page->document_open = false;
    page->has_document = false;
    page->title.clear();
    browser = page->browser;
  }
  if (browser) {
    RendererDeath death;
    death.status = termination_status(params.value("status", std::string()));
    death.code = params.value("errorCode", 0);
    // The runtime's own session hears Inspector.targetCrashed from Chromium itself.
    death.crash_event = false;
    content_core().renderer_died(browser, death);
  }
}

} // namespace cef_engine
