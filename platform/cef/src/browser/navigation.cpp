/*
 * Runs frame navigation on the UI thread. A URL is parsed into a navigation request, and
 * browse_allowed asks on_before_browse about it. If allowed, begin_navigation ends the frame's
 * earlier navigation aborted, bumps its navigation counter, drops the old document's requests
 * (main frame) or the frame's own, and marks the frame loading. navigate_frame then hands the
 * request to the content backend, while page_navigation gives it back to its caller through
 * `decided`. Loads end through report_load_error and load_stopped, and end_loads_at_close aborts
 * loads when a browser closes in engine-like mode; loading_state reads the back and forward flags
 * from the history under the browser's mutex.
 */
#include "browser/navigation.h"

#include "browser/browser_objects.h"
#include "browser/browser_state.h"
#include "browser/client_handlers.h"
#include "browser/request_objects.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/posting.h"

#include <lib/url.h>

#include <utility>

namespace cef_engine {
namespace {

// Back is possible past the first entry and forward before the last: with 3 entries, index 0 gives
// {0, 1} and index 2 gives {1, 0}.
std::pair<int, int> history_flags(const BrowserState& b) {
  MutexLock lock(b.mutex);
  return {b.history_index > 0 ? 1 : 0, b.history_index + 1 < b.history.size() ? 1 : 0};
}

} // namespace

void loading_state(const BrowserRef& b, bool loading) {
  // The flags are read, and the lock released, before the handler is called, so the handler never
  // runs with the browser's mutex held.
  std::pair<int, int> flags = history_flags(*b);
  int back = flags.first;
  int forward = flags.second;
  with_load_handler(*b, [&](cef_load_handler_t* h) {
    call_slot(h, &cef_load_handler_t::on_loading_state_change, "on_loading_state_change",
              std::to_string(loading), give(b->browser), loading ? 1 : 0, back, forward);
  });
}

void loading_progress(const BrowserRef& b, double progress) {
  with_display_handler(*b, [&](cef_display_handler_t* h) {
    call_slot(h, &cef_display_handler_t::on_loading_progress_change, "on_loading_progress_change",
              std::to_string(progress), give(b->browser), progress);
  });
}

namespace {

void load_error_event(const BrowserRef& b, const FrameRef& f, int code, const std::string& text,
                      const std::string& url) {
  // The event is logged before the handler runs, so it is recorded even when no load handler is
  // set.
  log_event(
      "load_error",
      {{"browser", b->id}, {"main_frame", f->main}, {"url", url}, {"error", code}, {"text", text}});
  std::u16string t = to_utf16(text);
  std::u16string u = to_utf16(url);
  // These string views borrow `t` and `u`, which live until the function returns, past the handler
  // call.
  cef_string_t text_value{t.data(), t.size(), nullptr};
  cef_string_t url_value{u.data(), u.size(), nullptr};
  with_load_handler(*b, [&](cef_load_handler_t* h) {
    call_slot(h, &cef_load_handler_t::on_load_error, "on_load_error",
              std::to_string(code) + " " + url, give(b->browser), give(f->self),
              static_cast<cef_errorcode_t>(code), &text_value, &url_value);
  });
}

// The navigation in flight in `f` gives way to a newer one: it ends in ERR_ABORTED, while the
// browser keeps loading.
void abort_running_navigation(const BrowserRef& b, const FrameRef& f) {
  // The exchange means only a frame that was actually loading gets ERR_ABORTED, and only once.
  if (std::exchange(f->loading, false)) {
    load_error_event(b, f, ERR_ABORTED, "aborted", f->loading_url);
  }
}

// What a new main-frame document ends of the old one: every request of its frames (downloads
// belong to the browser and go on) and its child frames.
void leave_document(const BrowserRef& b) {
  // Child frames stop loading without any on_load_error before they are removed.
  for (const auto& child : b->child_frames) {
    child->loading = false;
  }
  remove_child_frames(*b);
  request_hooks().cancel_document(b);
}

} // namespace

void report_load_error(const FrameRef& f, int code, const std::string& text,
                       const std::string& url) {
  // The frame holds its browser weakly; once the browser is gone the error is dropped.
  BrowserRef b = f->browser.lock();
  if (!b) {
    return;
  }
  f->loading = false;
  load_error_event(b, f, code, text, url);
  // Only the main frame's error changes the browser's loading state; a subframe error just clears
  // that frame's flag.
  if (f->main) {
    loading_state(b, false);
  }
}

void load_stopped(const FrameRef& f) {
  BrowserRef b = f->browser.lock();
  // Nothing is reported unless the frame was loading; a subframe only has its flag cleared.
  if (b && std::exchange(f->loading, false) && f->main) {
    loading_state(b, false);
  }
}

bool takes_load_events(const BrowserState& b) {
  return b.accepts_work() || (load_events_like_engine() && b.not_closed());
}

void end_loads_at_close(const BrowserRef& b) {
  // Outside the engine-like load-event mode, a closing browser ends its loads with no events.
  if (!load_events_like_engine()) {
    return;
  }
  for (const auto& child : b->child_frames) {
    abort_running_navigation(b, child);
  }
  // Read before the abort, which clears `loading`; it decides whether the browser reports that it
  // stopped.
  bool main_loading = b->main_state->loading;
  abort_running_navigation(b, b->main_state);
  if (main_loading) {
    loading_state(b, false);
  }
}

namespace {

// Asks on_before_browse and, when it allows `data`, makes it the frame's navigation in flight:
// the one before ends aborted and, in the main frame, the old document's requests and child
// frames go (UI thread).
bool begin_navigation(const BrowserRef& b, const FrameRef& f, const RequestData& data,
                      cef_transition_type_t transition, bool user_gesture,
                      std::ptrdiff_t history_target) {
  // The request object is built first because on_before_browse receives it.
  Kept<cef_request_t> request = Kept<cef_request_t>::adopt(new_request_object(data));
  // A refused navigation leaves the one in flight alone.
  if (!browse_allowed(b, f->self, request.get(), user_gesture, false) || !b->accepts_work() ||
      f->detached) {
    return false;
  }
  // The earlier navigation is aborted only after this one is allowed.
  abort_running_navigation(b, f);
  {
    // The counter changes under the browser's mutex, the same lock history_flags takes.
    MutexLock lock(b->mutex);
    ++f->navigation;
  }
  f->transition = transition;
  f->history_target = history_target;
  // A main-frame navigation drops the whole document's requests and child frames; a subframe drops
  // only its own requests.
  if (f->main) {
    leave_document(b);
  } else {
    request_hooks().cancel_frame(f);
  }
  f->loading = true;
  f->loading_url = data.url;
  // Only the main frame tells the handlers about loading, first the state and then progress 0.0.
  if (f->main) {
    loading_state(b, true);
    loading_progress(b, 0.0);
  }
  return true;
}

// The request of a navigation to `url`, or none for a URL that does not parse (reported).
std::optional<RequestData> navigation_request(const BrowserRef& b, const FrameRef& f,
                                              const std::string& url, bool user_gesture) {
  // Both records are written before parsing, so an invalid URL is logged as well.
  log_call("navigate", url);
  log_event(
      "navigation",
      {{"browser", b->id}, {"main_frame", f->main}, {"url", url}, {"user_gesture", user_gesture}});
  auto parsed = sigmo::Url::parse(url);
  if (!parsed) {
    report_load_error(f, ERR_FAILED, "invalid URL", url);
    return std::nullopt;
  }
  RequestData data;
  // The request carries the parsed URL's href, not the text it was given.
  data.url = parsed.value().href();
  data.is_navigation = true;
  data.resource_type = f->main ? RT_MAIN_FRAME : RT_SUB_FRAME;
  data.headers = navigation_headers();
  return data;
}

} // namespace

void navigate_frame(const FrameRef& f, const std::string& url, cef_transition_type_t transition,
                    bool user_gesture, std::ptrdiff_t history_target) {
  // The browser may already be gone, closed, or the frame detached; then nothing is asked or
  // loaded.
  BrowserRef b = f->browser.lock();
  if (!b || !b->accepts_work() || f->detached) {
    return;
  }
  std::optional<RequestData> data = navigation_request(b, f, url, user_gesture);
  if (data && begin_navigation(b, f, *data, transition, user_gesture, history_target)) {
    content_backend().navigate(f, std::move(*data));
  }
}

void page_navigation(const FrameRef& f, const std::string& url, cef_transition_type_t transition,
                     bool user_gesture,
                     const std::function<void(std::optional<RequestData>)>& decided) {
  // `decided` is called exactly once: with nothing when the browser is gone or closed, the frame
  // is detached, the URL does not parse or on_before_browse refuses; otherwise with the request.
  // The history target is always kHistoryPush.
  BrowserRef b = f->browser.lock();
  std::optional<RequestData> data;
  if (b && b->accepts_work() && !f->detached) {
    data = navigation_request(b, f, url, user_gesture);
  }
  if (data && !begin_navigation(b, f, *data, transition, user_gesture, kHistoryPush)) {
    data.reset();
  }
  decided(std::move(data));
}

void post_navigation(const FrameRef& f, std::string url, cef_transition_type_t transition,
                     bool user_gesture, std::ptrdiff_t history_target) {
  // The FrameRef is captured and the checks in navigate_frame run only when the task runs on the
  // UI thread.
  post_ui([f, url = std::move(url), transition, user_gesture, history_target] {
    navigate_frame(f, url, transition, user_gesture, history_target);
  });
}

void post_initial_navigation(const BrowserRef& b, std::u16string url) {
  // The backend is attached even when there is no URL to load.
  content_backend().attach(b);
  if (url.empty()) {
    return;
  }
  // The setting is read now, not when the posted task runs. If about:blank is still in flight when
  // the second navigate_frame runs, begin_navigation ends it in ERR_ABORTED.
  bool blank_first = view_settings().initial_about_blank;
  post_ui([b, url = to_utf8(url), blank_first] {
    if (blank_first) {
      navigate_frame(b->main_state, "about:blank", TT_EXPLICIT, false);
    }
    navigate_frame(b->main_state, url, TT_EXPLICIT, false);
  });
}

bool browse_allowed(const BrowserRef& b, cef_frame_t* frame, cef_request_t* request,
                    bool user_gesture, bool is_redirect) {
  // Stays 0 when no handler call sets it, so the navigation goes on; any non-zero answer cancels
  // it.
  int cancel = 0;
  with_request_handler(*b, [&](cef_request_handler_t* h) {
    cancel = call_slot(h, &cef_request_handler_t::on_before_browse, "on_before_browse",
                       std::to_string(is_redirect), give(b->browser), give(frame), give(request),
                       user_gesture ? 1 : 0, is_redirect ? 1 : 0);
  });
  if (cancel != 0) {
    log_call("navigation cancelled", is_redirect ? "redirect" : "");
  }
  return cancel == 0;
}

HeaderList navigation_headers() {
  return {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}, {"User-Agent", "cef-sim/14400"}};
}

} // namespace cef_engine
