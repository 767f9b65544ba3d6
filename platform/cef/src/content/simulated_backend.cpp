/*
 * Implements the content backend without rendering anything: a navigation fetches through the
 * core, each fetch answer is posted to the UI thread, and an answer is dropped if the frame has
 * started another navigation since. A loaded document is read for its title, icons, sub-resources
 * and child frames. Its sub-resources are fetched one at a time, each recorded on the document,
 * and then its child frames are attached and navigated before load_finished. Per-browser state is
 * kept in simulated_pages(); the backend object itself holds none. The free functions at the end
 * are test control's hooks, which forward to the core or to the page records.
 */
#include "content/simulated_backend.h"

#include "content/backend_choice.h"
#include "content/document_parts.h"
#include "content/simulated_agent.h"
#include "content/simulated_loading.h"
#include "content/simulated_pages.h"
#include "content/subprocess.h"
#include "core/ledger.h"
#include "core/posting.h"

#include <utility>

namespace cef_engine {
namespace {

// The seam's operations: navigations and the documents they load, frames, scripts and unload
// handlers. Stateless: what it keeps is in simulated_pages().
class SimulatedBackend : public ContentBackend {
public:
  void start() override {}
  void stop() override {}

  // with_page creates a missing page, so the empty lambda is enough to make the browser's record
  // exist.
  void attach(const BrowserRef& b) override {
    simulated_pages().with_page(browser_id(b), [](SimulatedPage&) {});
  }

  void detach(const BrowserRef& b) override { simulated_pages().close_page(browser_id(b)); }

  // A frame whose browser is already gone has no record to update.
  void frame_detached(const FrameRef& f) override {
    if (BrowserRef b = frame_browser(f)) {
      simulated_pages().with_page(browser_id(b),
                                  [&](SimulatedPage& page) { page.forget_frame(frame_id(f)); });
    }
  }

  // A pending handler runs once, from a posted task; without one the page may go at once.
  void run_unload_handlers(const BrowserRef& b, std::function<void(bool)> answered) override {
    bool pending = false;
    bool stays = false;
    simulated_pages().with_page(browser_id(b), [&](SimulatedPage& page) {
      // Exchanging clears the handler, so it runs at most once. A second close, or a close with no
      // handler, is answered true at once, inside this call.
      pending = std::exchange(page.unload_pending, false);
      stays = page.unload_keeps_page;
    });
    if (!pending) {
      answered(true);
      return;
    }
    // The answer comes later, from a posted task: answering false keeps the page and calls the
    // close off, and answering true lets it go on.
    post_ui([id = browser_id(b), stays, answered = std::move(answered)] {
      log_call("unload handler", std::to_string(id));
      answered(!stays);
    });
  }

  void navigate(const FrameRef& f, RequestData request) override {
    // The old document's child frames are detached first, before the new navigation's number is
    // read and before anything loads.
    leave_document(f);
    // This number is compared with the frame's number again when the fetch answers. An answer that
    // comes after a newer navigation of the frame is ignored.
    std::uint64_t navigation = frame_navigation(f);
    // These two URLs load without a fetch, as an empty text/html document committed at once.
    if (request.url == "about:blank" || request.url == kDevToolsPage) {
      FetchResult blank;
      blank.url = request.url;
      blank.mime_type = "text/html";
      loaded(f, navigation, std::move(blank));
      return;
    }
    // The URL is copied before `request` is moved into fetch, so that a failure can be reported
    // with the requested URL.
    std::string url = request.url;
    content_core().fetch(f, std::move(request), {},
                         answered_on_ui_thread([this, f, navigation, url](FetchResult r) {
                           if (frame_navigation(f) != navigation) {
                             return;
                           }
                           // A stopped load reports load_stopped and commits no document.
                           if (r.stopped) {
                             content_core().load_stopped(f);
                             return;
                           }
                           // Any nonzero error reports load_failed with the original URL and
                           // commits no document.
                           if (r.error != 0) {
                             content_core().load_failed(f, r.error, r.error_text, url);
                             return;
                           }
                           loaded(f, navigation, std::move(r));
                         }));
  }

  // A script is only recorded, on the frame's current document. When the frame has no document, or
  // its browser is gone, the script is dropped.
  void run_script(const FrameRef& f, const std::string& code, const std::string& url, int line,
                  const std::string& thread) override {
    BrowserRef b = frame_browser(f);
    if (!b) {
      return;
    }
    simulated_pages().with_page(browser_id(b), [&](SimulatedPage& page) {
      if (SimulatedDocument* doc = page.current_document(frame_id(f))) {
        doc->scripts.push_back({code, url, line, thread});
      }
    });
  }

  void dev_tools_method(const BrowserRef& b, int id, const std::string& method,
                        const std::string&) override {
    answer_dev_tools_method(b, id, method);
  }

  // Runs on the I/O thread and answers synchronously. A loopback fetch blocks here for up to its
  // deadline.
  void load_own(const BrowserRef&, const RequestData& request,
                std::function<void(OwnAnswer)> done) override {
    done(load_simulated_resource(request));
  }

  // Nothing is shown: the core's record of the host and page is all there is.
  void host_geometry(const BrowserRef&, HostGeometry) override {}
  void focus(const BrowserRef&, bool) override {}
  void zoom(const BrowserRef&, double) override {}
  void print(const BrowserRef&) override {}

  void agent_detached(const BrowserRef& b) override { detach_simulated_agent(b); }

private:
  // A document and what it names are read on the UI thread, where its frames are: the answer
  // of a fetch (on the I/O thread) is posted there.
  static FetchDone answered_on_ui_thread(FetchDone answered) {
    // Wraps an answer so that it runs on the UI thread. The lambda is mutable so that the result
    // can be moved into the posted task.
    return [answered = std::move(answered)](FetchResult r) mutable {
      post_ui(
          [answered = std::move(answered), r = std::move(r)]() mutable { answered(std::move(r)); });
    };
  }

  // The frame's document gives way to a new one: the frames it made, and theirs, go with it
  // (UI thread).
  static void leave_document(const FrameRef& f) {
    BrowserRef b = frame_browser(f);
    if (!b) {
      return;
    }
    // The descendant ids are taken under the pages lock, and the core's frame_detached calls are
    // made after it is released, because that mutex is never held across a call out.
    std::vector<std::uint64_t> gone = simulated_pages().with_page(
        browser_id(b), [&](SimulatedPage& page) { return page.take_descendants(frame_id(f)); });
    for (std::uint64_t id : gone) {
      // A descendant that can no longer be found in the browser is skipped.
      if (FrameRef child = find_frame(b, id)) {
        content_core().frame_detached(child);
      }
    }
  }

  // `child` is a frame the current document of `parent` made.
  static void adopt(const FrameRef& parent, const FrameRef& child) {
    if (BrowserRef b = frame_browser(parent)) {
      simulated_pages().with_page(browser_id(b), [&](SimulatedPage& page) {
        // Recorded under the parent's id, so the parent's next navigation detaches this child
        // through take_descendants.
        page.children[frame_id(parent)].push_back(frame_id(child));
      });
    }
  }

  // A document arrived for the navigation `navigation` of `f` (UI thread).
  void loaded(const FrameRef& f, std::uint64_t navigation, FetchResult r) {
    BrowserRef b = frame_browser(f);
    // Only text/html is parsed. Any other type gets empty parts: no title, icons, sub-resources or
    // child frames.
    bool html = r.mime_type == "text/html";
    DocumentParts parts = html ? read_document(r.body, r.url) : DocumentParts{};
    SimulatedDocument doc;
    doc.url = r.url;
    doc.main_frame = is_main_frame(f);
    doc.status = r.status;
    doc.mime_type = r.mime_type;
    doc.headers = r.headers;
    doc.body = r.body;
    doc.title = parts.title.value_or("");
    doc.frames = parts.frames;
    std::size_t index = 0;
    bool start_renderer = false;
    simulated_pages().with_page(browser_id(b), [&](SimulatedPage& page) {
      // Only the first document committed while no renderer is live starts one: at the page's
      // first load, or after a renderer death has cleared the flag. The launch happens after the
      // lock is released.
      start_renderer = !std::exchange(page.renderer_live, true);
      index = page.add_document(frame_id(f), std::move(doc));
      if (is_main_frame(f)) {
        page.url = r.url;
        // The page title falls back to the URL only when the document has no title element. For
        // example, an empty "<title></title>" keeps the page title "", while title_changed below
        // is sent the URL.
        page.title = parts.title.value_or(r.url);
      }
    });
    if (start_renderer) {
      launch_renderer(b);
    }
    ContentCore& core = content_core();
    core.committed(f, r.url, r.status, r.headers);
    // title_changed is sent only for HTML main-frame documents, and not for about:blank or the
    // DevTools page.
    if (html && is_main_frame(f) && r.url != "about:blank" && r.url != kDevToolsPage) {
      core.title_changed(f, parts.title && !parts.title->empty() ? *parts.title : r.url);
    }
    if (!parts.icons.empty()) {
      core.favicons_changed(f, parts.icons);
    }
    // The sub-resource chain starts at index 0 and carries the document's number, so each answer
    // can be recorded on the right document.
    fetch_subresources(f, navigation, index, std::move(parts), 0, r.status);
  }

  // Sub-resources one after another in document order, then child frames and the load's end.
  void fetch_subresources(const FrameRef& f, std::uint64_t navigation, std::size_t doc,
                          DocumentParts parts, std::size_t next, int status) {
    // The chain's end. With two sub-resources, for example, index 0 is fetched and recorded, then
    // index 1, and the call with next 2 comes here: the child frames are attached and then
    // load_finished is sent with the document's status.
    if (next >= parts.subresources.size()) {
      for (const std::string& frame_url : parts.frames) {
        // The core hands the new child frame to this callback. The child is adopted by `f` and
        // then navigated as an explicit transition without a user gesture.
        content_core().frame_attached(f, [f, frame_url](const FrameRef& child) {
          adopt(f, child);
          simulate_page_navigation(child, frame_url, TT_EXPLICIT, false);
        });
      }
      content_core().load_finished(f, status);
      return;
    }
    RequestData request;
    request.url = parts.subresources[next].url;
    request.resource_type = parts.subresources[next].type;
    content_core().fetch(
        f, std::move(request), {},
        answered_on_ui_thread([=, this, parts = std::move(parts)](FetchResult r) mutable {
          // An answer for a superseded navigation ends the chain here: no load_finished is sent
          // for that document.
          if (frame_navigation(f) != navigation) {
            return;
          }
          if (BrowserRef b = frame_browser(f)) {
            simulated_pages().with_page(browser_id(b), [&](SimulatedPage& page) {
              // The document may already be pruned, when records are not kept and it is no longer
              // current. Its answer is then dropped, but the chain goes on.
              if (SimulatedDocument* record = page.document(doc)) {
                record->subresources.push_back(
                    {parts.subresources[next].url, r.status, r.mime_type, r.body, r.error});
              }
            });
          }
          fetch_subresources(f, navigation, doc, std::move(parts), next + 1, status);
        }));
  }
};

SimulatedBackend& simulated() {
  // Allocated once and never deleted, so the object is never destroyed during static destruction.
  static SimulatedBackend* instance = new SimulatedBackend;
  return *instance;
}

} // namespace

ContentBackend& simulated_backend() {
  return simulated();
}

void simulate_page_navigation(const FrameRef& frame, const std::string& url,
                              cef_transition_type_t transition, bool user_gesture) {
  // The core decides. An empty request means the navigation was not allowed, and nothing loads.
  content_core().navigation_started(frame, url, transition, user_gesture,
                                    [frame](std::optional<RequestData> request) {
                                      if (request) {
                                        simulated().navigate(frame, std::move(*request));
                                      }
                                    });
}

void simulate_same_document_navigation(const FrameRef& frame, const std::string& url,
                                       bool replace) {
  content_core().navigated_within_document(frame, url, replace);
}

// Passing pending false removes the handler.
void simulate_unload_handler(const BrowserRef& browser, bool pending, bool keeps_page) {
  simulated_pages().with_page(browser_id(browser), [&](SimulatedPage& page) {
    page.unload_pending = pending;
    page.unload_keeps_page = keeps_page;
  });
}

void simulate_user_close(const BrowserRef& browser) {
  content_core().user_closed_window(browser);
}
void simulate_user_move(const BrowserRef& browser, int x, int y) {
  content_core().user_moved_window(browser, x, y);
}
void simulate_user_resize(const BrowserRef& browser, int width, int height) {
  content_core().user_resized_window(browser, width, height);
}

void simulate_renderer_death(const BrowserRef& browser, cef_termination_status_t status, int code,
                             CrashEventTiming timing) {
  report_renderer_death(browser, status, code, timing);
}

// Copies of the browser's documents, in load order.
std::vector<SimulatedDocument> simulated_documents(int browser_id) {
  return simulated_pages().documents(browser_id);
}

void reset_simulated_backend() {
  simulated_pages().reset();
}

} // namespace cef_engine
