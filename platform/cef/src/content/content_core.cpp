// The core side of the content seam: what a backend reports (commits, titles, icons, child
// frames, load ends and errors, DevTools messages, renderer deaths) reaches the runtime's
// handlers on the UI thread, while the frame's browser is open.
#include "browser/browser_objects.h"
#include "browser/browser_state.h"
#include "browser/client_handlers.h"
#include "browser/close.h"
#include "browser/content_backend.h"
#include "browser/devtools.h"
#include "browser/navigation.h"
#include "browser/user_moves.h"
#include "content/backend_choice.h"
#include "content/resource_pipeline.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/posting.h"

namespace cef_engine {
namespace {

// The content core: every call reaches the runtime from the UI thread.
// A frame's event with its browser and the URL it shows now.
void log_frame_event(const char* event, const BrowserState& b, const FrameState& f,
                     EventFields fields) {
  // Returns before the browser's lock is taken, so an event nobody logs costs no locking.
  if (!event_log_wanted()) {
    return;
  }
  std::u16string url;
  {
    // The URL is copied under the browser's mutex, because show_url writes it under that mutex;
    // the log write comes after the lock is released.
    MutexLock lock(b.mutex);
    url = f.url;
  }
  fields["browser"] = b.id;
  fields["main_frame"] = f.main;
  fields["url"] = to_utf8(url);
  log_event(event, std::move(fields));
}

// Implements the core side of the seam. Most reports go through on_ui, so they reach the runtime's
// handlers only while the browser takes work and the frame is still attached. fetch,
// navigation_started, dev_tools_message, renderer_died and the window reports do not pass that
// guard.
class Core : public ContentCore {
public:
  // Calls start_fetch directly on the caller's thread; note that start_fetch takes `done` before
  // `options`.
  void fetch(const FrameRef& frame, RequestData request, FetchOptions options,
             FetchDone done) override {
    start_fetch(frame, std::move(request), std::move(done), options);
  }

  void navigation_started(const FrameRef& f, const std::string& url,
                          cef_transition_type_t transition, bool user_gesture,
                          NavigationDecided decided) override {
    // Captures copies of the frame, URL and flags, so the decision can run later on the UI thread
    // after the caller's arguments are gone.
    auto decide = [f, url, transition, user_gesture, decided = std::move(decided)] {
      page_navigation(f, url, transition, user_gesture, decided);
    };
    // Runs inline when already on the UI thread. Unlike on_ui, this makes no check here of the
    // browser's or frame's state.
    if (on_ui_thread()) {
      decide();
    } else {
      post_ui(std::move(decide));
    }
  }

  void committed(const FrameRef& f, const std::string& url, int status,
                 const HeaderList& headers) override {
    (void)status;
    (void)headers;
    // The status and headers are not used: commit needs only the URL.
    on_ui([f, url] { commit(f, url); }, f);
  }

  void navigated_within_document(const FrameRef& f, const std::string& url,
                                 bool replaces) override {
    on_ui(
        [f, url, replaces] {
          // The lock cannot come back null here, because on_ui's guard holds its own reference to
          // the browser while the work runs.
          BrowserRef b = f->browser.lock();
          std::u16string text = to_utf16(url);
          bool same = false;
          {
            MutexLock lock(b->mutex);
            same = f->url == text;
          }
          // Only a non-replacing navigation to a different URL adds a history entry. Moving from
          // "#a" to "#a", or replacing, overwrites the current entry (kHistoryKeep).
          bool pushes = !replaces && !same;
          show_url(*b, *f, text, pushes ? kHistoryPush : kHistoryKeep);
          // Child frames only update their own URL; the address and loading state belong to the
          // main frame.
          if (f->main) {
            announce_address(b, f, url, text);
            if (pushes) {
              loading_state(b, f->loading); // going back is possible now
            }
          }
        },
        f);
  }

  void title_changed(const FrameRef& f, const std::string& title) override {
    on_ui(
        [f, title] {
          BrowserRef b = f->browser.lock();
          std::u16string text = to_utf16(title);
          // `value` borrows text's buffer and has no destructor, so `text` must outlive the
          // handler call.
          cef_string_t value{text.data(), text.size(), nullptr};
          with_display_handler(*b, [&](cef_display_handler_t* h) {
            call_slot(h, &cef_display_handler_t::on_title_change, "on_title_change", title,
                      give(b->browser), &value);
          });
        },
        f);
  }

  void favicons_changed(const FrameRef& f, const std::vector<std::string>& urls) override {
    on_ui(
        [f, urls] {
          BrowserRef b = f->browser.lock();
          std::vector<std::u16string> items;
          for (const auto& u : urls) {
            items.push_back(to_utf16(u));
          }
          // The list is built from UTF-16 copies and freed right after the handler returns, so a
          // handler must not keep it.
          cef_string_list_t list = new_string_list(std::move(items));
          with_display_handler(*b, [&](cef_display_handler_t* h) {
            call_slot(h, &cef_display_handler_t::on_favicon_urlchange, "on_favicon_urlchange", {},
                      give(b->browser), list);
          });
          cef_string_list_free(list);
        },
        f);
  }

  void frame_attached(const FrameRef& parent,
                      std::function<void(const FrameRef&)> attached) override {
    // The child frame is created on the UI thread and handed to the backend's callback there.
    on_ui([parent,
           attached = std::move(attached)] { attached(new_child_frame(parent->browser.lock())); },
          parent);
  }

  void frame_detached(const FrameRef& f) override {
    on_ui(
        [f] {
          BrowserRef b = f->browser.lock();
          // A main frame is never removed. Requests are cancelled only when remove_child_frame
          // reports that it removed the frame.
          if (!f->main && remove_child_frame(*b, f)) {
            cancel_frame_requests(f);
          }
        },
        f);
  }

  void load_finished(const FrameRef& f, int status) override {
    on_ui(
        [f, status] {
          BrowserRef b = f->browser.lock();
          // The loading flag is cleared before on_load_end, so a handler that reads it sees the
          // load as over.
          f->loading = false;
          log_frame_event("load_end", *b, *f, {{"status", status}});
          with_load_handler(*b, [&](cef_load_handler_t* h) {
            call_slot(h, &cef_load_handler_t::on_load_end, "on_load_end", std::to_string(status),
                      give(b->browser), give(f->self), status);
          });
          // For the main frame, progress is first reported as 1.0 and only then is loading
          // reported off.
          if (f->main) {
            loading_progress(b, 1.0);
            loading_state(b, false);
          }
        },
        f);
  }

  void load_failed(const FrameRef& f, int code, const std::string& text,
                   const std::string& url) override {
    // Passes load_end as true, so the error still arrives after the browser stops taking work, as
    // long as it still takes load events.
    on_ui([f, code, text, url] { report_load_error(f, code, text, url); }, f, true);
  }

  void load_stopped(const FrameRef& f) override {
    on_ui([f] { cef_engine::load_stopped(f); }, f, true);
  }

  void dev_tools_message(const BrowserRef& b, const std::string& json) override {
    // Not passed through on_ui: the message goes on from the caller's thread, with no check of
    // browser state.
    deliver_dev_tools_message(b, json);
  }
  void renderer_died(const BrowserRef& b, RendererDeath death) override {
    // A renderer death is handled whatever the browser's state: inline on the UI thread, posted
    // from anywhere else.
    if (on_ui_thread()) {
      handle_renderer_death(b, death);
    } else {
      post_ui([b, death] { handle_renderer_death(b, death); });
    }
  }

  void user_closed_window(const BrowserRef& b) override {
    // Window reports are always posted, even from the UI thread, so they run after the current
    // task.
    post_ui([b] { user_closed_native_window(b); });
  }
  void user_moved_window(const BrowserRef& b, int x, int y) override {
    post_ui([b, x, y] { user_moved_browser_window(b, x, y); });
  }
  void user_resized_window(const BrowserRef& b, int width, int height) override {
    post_ui([b, width, height] { user_resized_browser_window(b, width, height); });
  }

private:
  // Runs `work` on the UI thread while the frame's browser is open (or, for the end of a load,
  // while it still takes load events) and the frame attached: now when already there.
  static void on_ui(std::function<void()> work, const FrameRef& f, bool load_end = false) {
    auto guarded = [work = std::move(work), f, load_end] {
      BrowserRef b = f->browser.lock();
      // The check runs when the work runs, not when it is posted. A commit posted before the
      // browser closes is dropped; a load error posted then still runs while takes_load_events
      // holds.
      if (b && !f->detached && (b->accepts_work() || (load_end && takes_load_events(*b)))) {
        work();
      }
    };
    // Runs inline on the UI thread, so reports made from there keep their order relative to the
    // caller's own steps.
    if (on_ui_thread()) {
      guarded();
    } else {
      post_ui(guarded);
    }
  }

  // The frame shows `text` now; a main frame's history takes it where `target` says: an entry's
  // index (back, forward), kHistoryKeep or kHistoryPush.
  static void show_url(BrowserState& b, FrameState& f, const std::u16string& text,
                       std::ptrdiff_t target) {
    MutexLock lock(b.mutex);
    f.url = text;
    f.url_absent = false;
    // A child frame stops here: the browser's URL and history follow only the main frame.
    if (!f.main) {
      return;
    }
    b.url = text;
    // With history [A,B,C] at index 2, a target of 0 moves to index 0 and overwrites A with the
    // new URL. A target past the end falls through to a push.
    if (target >= 0 && static_cast<std::size_t>(target) < b.history.size()) {
      b.history_index = static_cast<std::size_t>(target);
      b.history[b.history_index] = text;
    } else if (target == kHistoryKeep && !b.history.empty()) {
      b.history[b.history_index] = text;
    } else {
      if (!b.history.empty()) {
        // Pushing drops the forward entries. With [A,B,C] at index 1, pushing D gives [A,B,D] at
        // index 2. An empty history simply gets its first entry.
        b.history.resize(b.history_index + 1);
      }
      b.history.push_back(text);
      b.history_index = b.history.size() - 1;
    }
  }

  static void announce_address(const BrowserRef& b, const FrameRef& f, const std::string& url,
                               std::u16string text) {
    // `text` is taken by value, so the borrowed cef_string_t stays valid through the handler call.
    cef_string_t value{text.data(), text.size(), nullptr};
    with_display_handler(*b, [&](cef_display_handler_t* h) {
      call_slot(h, &cef_display_handler_t::on_address_change, "on_address_change", url,
                give(b->browser), give(f->self), &value);
    });
  }

  static void commit(const FrameRef& f, const std::string& url) {
    BrowserRef b = f->browser.lock();
    // on_render_view_ready fires on the first commit after renderer_live was false, not on every
    // commit.
    if (!b->renderer_live) {
      b->renderer_live = true;
      with_request_handler(*b, [&](cef_request_handler_t* h) {
        call_slot(h, &cef_request_handler_t::on_render_view_ready, "on_render_view_ready", {},
                  give(b->browser));
      });
    }
    std::u16string text = to_utf16(url);
    // history_target, set earlier on the frame, decides whether this commit pushes, keeps or jumps
    // to an entry.
    show_url(*b, *f, text, f->history_target);
    if (f->main) {
      announce_address(b, f, url, text);
    }
    // The order is: render-view-ready, URL and history, address, on_load_start, then (main frame
    // only) document available.
    with_load_handler(*b, [&](cef_load_handler_t* h) {
      call_slot(h, &cef_load_handler_t::on_load_start, "on_load_start",
                std::to_string(f->transition), give(b->browser), give(f->self), f->transition);
    });
    if (f->main) {
      with_request_handler(*b, [&](cef_request_handler_t* h) {
        call_slot(h, &cef_request_handler_t::on_document_available_in_main_frame,
                  "on_document_available_in_main_frame", {}, give(b->browser));
      });
    }
  }
};

Core& core() {
  // Created on first use, with thread-safe static initialization. It is never deleted, so no
  // destructor runs at process exit.
  static Core* instance = new Core;
  return *instance;
}

} // namespace

// Expects a non-null browser; there is no null check here or in the readers below.
int browser_id(const BrowserRef& browser) {
  return browser->id;
}

BrowserRef frame_browser(const FrameRef& frame) {
  return frame->browser.lock();
}

FrameRef main_frame(const BrowserRef& browser) {
  return browser->main_state;
}

bool is_main_frame(const FrameRef& frame) {
  return frame->main;
}

std::uint64_t frame_id(const FrameRef& frame) {
  return frame->id;
}

// Checks the main frame first, then scans the child frames in order. Answers null when no frame
// has that id.
FrameRef find_frame(const BrowserRef& browser, std::uint64_t id) {
  if (browser->main_state->id == id) {
    return browser->main_state;
  }
  for (const auto& child : browser->child_frames) {
    if (child->id == id) {
      return child;
    }
  }
  return nullptr;
}

std::uint64_t frame_navigation(const FrameRef& frame) {
  // Reads under the browser's mutex because the navigation counter changes there. A gone browser
  // answers 0.
  BrowserRef b = frame->browser.lock();
  if (!b) {
    return 0; // its browser is gone, and with it every navigation of the frame
  }
  MutexLock lock(b->mutex);
  return frame->navigation;
}

ContentCore& content_core() {
  return core();
}

} // namespace cef_engine
