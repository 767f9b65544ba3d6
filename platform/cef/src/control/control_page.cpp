// Test control, part 2 continued: input and page events, page fetches and their outcomes.
#include "browser/browser_objects.h"
#include "browser/browser_state.h"
#include "browser/page_events.h"
#include "cef_sim/control.h"
#include "content/resource_pipeline.h"
#include "content/subprocess.h"
#include "control/browser_action.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/event_log.h"
#include "core/mutex.h"
#include "core/posting.h"

#include <condition_variable>
#include <map>
#include <vector>

namespace cef_sim {

using namespace cef_engine;

namespace {

// Test control's page fetches: ids handed out on the caller's thread, answers written on the
// I/O thread and read from any thread. `mutex` guards both fields; nothing is called out under it.
// `answered` wakes the threads waiting for an answer.
struct Fetches {
  Mutex mutex;
  std::condition_variable answered;
  // Ids start at 1, so 0 stays free to mean a refused fetch in page_fetch.
  std::uint64_t next GUARDED_BY(mutex) = 1;
  // Each id gets an entry when it is handed out; its done flag stays false until the I/O thread
  // answers.
  std::map<std::uint64_t, FetchAnswer> answers GUARDED_BY(mutex);
};

Fetches& fetches() {
  // The instance is never deleted, so I/O thread callbacks and reset_page_control can reach it at
  // any time.
  static auto* instance = new Fetches;
  return *instance;
}

RequestData fetch_request(const FetchSpec& spec) {
  RequestData data;
  data.url = spec.url;
  data.method = spec.method;
  data.headers = spec.headers;
  data.skip = spec.range_from;
  data.resource_type = spec.resource_type;
  // A post body is built only when there is body text or files. The body bytes come first, then
  // one file element for each path, in order.
  if (!spec.body.empty() || !spec.files.empty()) {
    data.post.emplace();
    if (!spec.body.empty()) {
      data.post->push_back({PDE_TYPE_BYTES, spec.body, {}});
    }
    for (const std::string& file : spec.files) {
      data.post->push_back({PDE_TYPE_FILE, {}, file});
    }
  }
  return data;
}

// Complete, and any value not listed, maps to the engine's Complete.
cef_engine::DownloadEnd download_end(DownloadOptions options) {
  switch (options.end) {
  case DownloadEnd::Interrupted:
    return cef_engine::DownloadEnd::Interrupted;
  case DownloadEnd::Cancelled:
    return cef_engine::DownloadEnd::Cancelled;
  case DownloadEnd::Complete:
    break;
  }
  return cef_engine::DownloadEnd::Complete;
}

PopupRequest popup_request(PopupSpec spec) {
  return {std::move(spec.target_url), std::move(spec.frame_name), spec.disposition,
          spec.user_gesture, spec.features};
}

// The engine's outcome records as test control shows them; the one place the two are mapped.
KeyOutcome control_outcome(const cef_engine::KeyOutcome& k) {
  return {k.browser,  k.type,    k.key_code,       k.consumed,
          k.shortcut, k.to_page, k.window_handled, k.opened_dev_tools};
}
MenuOutcome control_outcome(const cef_engine::MenuOutcome& m) {
  return {m.browser, m.labels, m.shown, m.runtime_ran, m.command, m.engine_acted, m.dismissed};
}
PromptOutcome control_outcome(const cef_engine::PromptOutcome& p) {
  return {p.browser, p.id, p.origin, p.permissions, p.runtime_handled, p.result, p.dismissed};
}
MediaOutcome control_outcome(const cef_engine::MediaOutcome& m) {
  return {m.browser, m.origin, m.requested, m.granted, m.runtime_handled};
}
DownloadOutcome control_outcome(const cef_engine::DownloadOutcome& d) {
  return {d.browser, d.url, d.state, d.path, d.show_dialog, d.updates};
}
PopupOutcome control_outcome(const cef_engine::PopupOutcome& p) {
  return {p.browser, p.popup_id,      p.target_url, p.refused,
          p.aborted, p.popup_browser, p.in_view,    p.changed};
}
DevToolsWindowOutcome control_outcome(const cef_engine::DevToolsWindowOutcome& d) {
  return {d.opener, d.browser, d.use_default_window};
}

// The element type is deduced from the control_outcome overload for From. The call on front() sits
// inside decltype and is never evaluated, so an empty vector is fine.
template <class From> auto control_outcomes(const std::vector<From>& records) {
  std::vector<decltype(control_outcome(records.front()))> out;
  out.reserve(records.size());
  for (const From& r : records) {
    out.push_back(control_outcome(r));
  }
  return out;
}

} // namespace

void set_download_folder(std::string path) {
  // The lambda captures path by reference and moves from it, so it relies on change_page_settings
  // running the lambda before returning.
  change_page_settings([&](PageSettings& s) { s.download_folder = std::move(path); });
}
void set_default_permission_result(cef_permission_request_result_t result) {
  change_page_settings([=](PageSettings& s) { s.default_permission = result; });
}
void set_launch_subprocesses(bool on) {
  set_subprocesses_enabled(on);
}
void abort_next_popup() {
  change_page_settings([](PageSettings& s) { s.abort_next_popup = true; });
}

void key(cef_browser_t* browser, cef_key_event_t event) {
  post_browser_event(browser, "key", BrowserEvent::User,
                     [event](const auto& b) { deliver_key(b, event); });
}

void key_press(cef_browser_t* browser, int windows_key_code, std::uint32_t modifiers,
               char16_t character) {
  // Sends a raw key down, then a char event only when character is nonzero, then a key up.
  // key_press(b, 65, 0, u'a') delivers RAWKEYDOWN 65, CHAR 'a', KEYUP 65.
  post_browser_event(browser, "key_press", BrowserEvent::User, [=](const auto& b) {
    cef_key_event_t event{KEYEVENT_RAWKEYDOWN, modifiers, windows_key_code, windows_key_code, 0};
    deliver_key(b, event);
    if (character != 0) {
      deliver_key(b, {KEYEVENT_CHAR, modifiers, character, character, character});
    }
    deliver_key(b, {KEYEVENT_KEYUP, modifiers, windows_key_code, windows_key_code, 0});
  });
}

void right_click(cef_browser_t* browser, int x, int y) {
  post_browser_event(browser, "right_click", BrowserEvent::User,
                     [=](const auto& b) { open_context_menu(b, x, y); });
}
void choose_menu_entry(cef_browser_t* browser, int command_id) {
  post_browser_event(browser, "choose_menu_entry", BrowserEvent::User,
                     [=](const auto& b) { choose_menu_command(b, command_id); });
}
void dismiss_menu(cef_browser_t* browser) {
  post_browser_event(browser, "dismiss_menu", BrowserEvent::User,
                     [](const auto& b) { dismiss_context_menu(b); });
}

std::uint64_t permission_prompt(cef_browser_t* browser, std::string origin,
                                std::uint32_t permissions) {
  // For an unknown browser, the event is still posted, with an empty action, and 0 is returned
  // instead of a prompt id.
  if (!browser_state(browser)) {
    post_browser_event(browser, "permission_prompt", BrowserEvent::User, {});
    return 0;
  }
  // The id is taken before posting, so the caller can dismiss the prompt even before it is shown.
  std::uint64_t id = next_prompt_id();
  post_browser_event(browser, "permission_prompt", BrowserEvent::User,
                     [id, origin = std::move(origin), permissions](const auto& b) {
                       show_permission_prompt(b, id, origin, permissions);
                     });
  return id;
}
void dismiss_prompt(cef_browser_t* browser, std::uint64_t prompt_id) {
  post_browser_event(browser, "dismiss_prompt", BrowserEvent::User,
                     [prompt_id](const auto& b) { dismiss_permission_prompt(b, prompt_id); });
}
void media_request(cef_browser_t* browser, std::string origin, std::uint32_t permissions) {
  post_browser_event(browser, "media_request", BrowserEvent::User,
                     [origin = std::move(origin), permissions](const auto& b) {
                       request_media_access(b, origin, permissions);
                     });
}

void download(cef_browser_t* browser, std::string url, std::string suggested_name,
              DownloadOptions options) {
  post_browser_event(browser, "download", BrowserEvent::User,
                     [url = std::move(url), name = std::move(suggested_name), options](
                         const auto& b) { start_download(b, url, name, download_end(options)); });
}

void popup(cef_browser_t* browser, PopupSpec spec) {
  post_browser_event(
      browser, "popup", BrowserEvent::User,
      [request = popup_request(std::move(spec))](const auto& b) { open_popup(b, request); });
}
void open_dev_tools(cef_browser_t* browser) {
  post_browser_event(browser, "open_dev_tools", BrowserEvent::User,
                     [](const auto& b) { open_dev_tools_window(b); });
}
void theme_changed() {
  log_call("cef_sim::theme_changed");
  post_ui(&announce_theme_change);
}

// The page's script asks: the request goes to the I/O thread and is answered there, with no UI
// task on its road, as in a real engine.
std::uint64_t page_fetch(cef_browser_t* browser, FetchSpec spec) {
  log_call("cef_sim::page_fetch");
  std::shared_ptr<BrowserState> b = browser_state(browser);
  if (!b) {
    record(cef_engine::Finding::BadArgument, "page_fetch", "cef_browser_t", "not a browser");
    return 0;
  }
  // A browser that no longer accepts work gives 0 without a finding.
  if (!b->accepts_work()) {
    return 0;
  }
  log_event("user", {{"action", "page_fetch"}, {"browser", b->id}});
  std::uint64_t id = 0;
  {
    // The id and an empty, not-done answer exist before the fetch starts, so fetch_result sees the
    // fetch as pending and a quick answer finds its entry.
    MutexLock lock(fetches().mutex);
    id = fetches().next++;
    fetches().answers[id] = {};
  }
  // Runs on the I/O thread. It writes the answer under the lock and wakes the waiters only after
  // the lock is released.
  auto answered = [id](FetchResult r) {
    {
      MutexLock lock(fetches().mutex);
      // The leading true marks the answer done; wait_fetch_result stops waiting on it.
      fetches().answers[id] = {true,
                               r.error,
                               r.status,
                               std::move(r.mime_type),
                               std::move(r.headers),
                               std::move(r.body),
                               std::move(r.redirect_to),
                               r.pass_through};
    }
    fetches().answered.notify_all();
  };
  start_fetch(b->main_state, fetch_request(spec), std::move(answered),
              FetchOptions{spec.follow_redirects, spec.pass_through});
  return id;
}

std::optional<FetchAnswer> fetch_result(std::uint64_t id) {
  MutexLock lock(fetches().mutex);
  auto it = fetches().answers.find(id);
  // Unknown ids give nullopt. A known id gives a copy, whose done flag is false while the fetch is
  // pending.
  return it == fetches().answers.end() ? std::nullopt : std::optional(it->second);
}

std::optional<FetchAnswer> wait_fetch_result(std::uint64_t id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Fetches& f = fetches();
  MutexLock lock(f.mutex);
  bool in_time = true;
  // Returns nullopt when the id is unknown, or when reset_page_control cleared it during the wait.
  // Otherwise it returns the answer once done. After the deadline, one more pass returns the entry
  // even if not done. With a timeout of 0, the wait fails at once and a pending answer comes back.
  for (;;) {
    auto it = f.answers.find(id);
    if (it == f.answers.end()) {
      return std::nullopt;
    }
    if (it->second.done || !in_time) {
      return it->second;
    }
    in_time = f.mutex.wait_until(f.answered, deadline);
  }
}

// One snapshot of the engine's page outcomes, with each list converted in its own order.
Outcomes outcomes() {
  const PageOutcomes o = page_outcomes();
  return {control_outcomes(o.keys),
          control_outcomes(o.menus),
          control_outcomes(o.prompts),
          control_outcomes(o.media),
          control_outcomes(o.downloads),
          control_outcomes(o.popups),
          control_outcomes(o.dev_tools_windows)};
}

} // namespace cef_sim

namespace cef_engine {

void reset_page_control() {
  {
    // Clearing the answers and restarting ids at 1 means any fetch id handed out earlier is no
    // longer found.
    MutexLock lock(cef_sim::fetches().mutex);
    cef_sim::fetches().answers.clear();
    cef_sim::fetches().next = 1;
  }
  cef_sim::fetches().answered.notify_all(); // a waiter's fetch is gone
}

} // namespace cef_engine
