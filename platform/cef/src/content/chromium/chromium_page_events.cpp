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

void ChromiumBackend::on_page_event(const PageRef& page, const PageEvent& event) {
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
  if (const auto* navigated = std::get_if<FrameNavigated>(&event)) {
    if (!navigated->main_document) {
      return; // a child frame, or the error page of a load already reported failed
    }
    int status = 200;
    {
      MutexLock lock(mutex_);
      page->core_navigation_pending = false;
      page->document_open = true;
      page->has_document = true;
      page->title.clear();
      status = page->status;
    }
    content_core().committed(frame, navigated->url, status, {});
  } else if (const auto* binding = std::get_if<BindingCalled>(&event)) {
    if (binding->name == "cefTitle") {
      on_title(page, binding->payload);
    }
  } else if (std::holds_alternative<LoadEventFired>(event)) {
    int status = 200;
    {
      MutexLock lock(mutex_);
      if (!std::exchange(page->document_open, false)) {
        return;
      }
      status = std::exchange(page->status, 200);
    }
    content_core().load_finished(frame, status);
  } else if (const auto* within = std::get_if<NavigatedWithinDocument>(&event)) {
    if (within->frame_id != target) {
      return;
    }
    bool core_started = false;
    {
      MutexLock lock(mutex_);
      core_started = std::exchange(page->core_navigation_pending, false);
    }
    if (core_started) { // load_url to a fragment of the document shown: its load ends at once
      content_core().committed(frame, within->url, 200, {});
      content_core().load_finished(frame, 200);
    } else { // the page's own fragment link or history API call; a replacement is not told
      content_core().navigated_within_document(frame, within->url, false);
    }
  } else if (const auto* requested = std::get_if<FrameRequestedNavigation>(&event)) {
    // A file dropped on the page asks for a file: URL, which a web page may not open itself: the
    // runtime's navigation filter decides, and only an allowed one is opened, by the browser.
    std::string url = requested->url;
    if (requested->frame_id != target || !url.starts_with("file:")) {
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
  auto error = read_navigation_error(reply);
  if (!error) {
    report_malformed(error.error());
    return;
  }
  std::string text = *error;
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

void ChromiumBackend::on_target_crashed(const TargetCrashed& crash) {
  PageRef page = page_by_target(crash.target_id);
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
    death.status = termination_status(crash.status);
    death.code = crash.error_code;
    // The runtime's own session hears Inspector.targetCrashed from Chromium itself.
    death.crash_event = false;
    content_core().renderer_died(browser, death);
  }
}

} // namespace cef_engine
