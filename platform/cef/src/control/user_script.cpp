/*
 * Reads the JSON script that CEF_SIM_SCRIPT names, parses it into ScriptSteps and runs them in
 * order on a thread of its own. An event observer copies every logged event name, and each
 * load_end URL, into a shared ScriptState; the wait steps take entries from it. Steps that act on
 * windows or browsers are handed to the UI thread through on_ui_and_wait. stop_script sets
 * `stopping`, which wakes any wait, and joins the thread before it drops the observer and the
 * state. Both functions are registered as process steps, one at start and one at shutdown.
 */
#include "control/user_script.h"

#include "browser/browser_state.h"
#include "browser/close.h"
#include "cef_sim/control.h"
#include "control/user_actions.h"
#include "core/engine.h"
#include "core/event_log.h"
#include "core/posting.h"
#include "core/process_steps.h"
#include "views/registry.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace cef_engine {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---- parsing ----

sigmo::Result<ScriptStep, std::string> parse_step(const Json& item) {
  // Anything that is not an object with a string "step" is rejected before any field is read.
  if (!item.is_object() || !item.contains("step") || !item["step"].is_string()) {
    return sigmo::Err{std::string("a step is an object with a \"step\" name")};
  }
  ScriptStep step;
  const std::string kind = item["step"].get<std::string>();
  // `url`, `timeout_ms` and `browser` are read for every kind. value() throws Json::exception when
  // a key is present with the wrong type, and parse_script turns that into an error.
  step.url = item.value("url", std::string());
  step.timeout_ms = item.value("timeout_ms", 5000);
  step.browser = item.value("browser", 0);
  if (kind == "wait_load") {
    step.kind = ScriptStep::Kind::WaitLoad;
  } else if (kind == "fetch") {
    step.kind = ScriptStep::Kind::Fetch;
    step.method = item.value("method", std::string("GET"));
    step.body = item.value("body", std::string());
    step.headers = item.value("headers", decltype(step.headers){});
  } else if (kind == "key") {
    step.kind = ScriptStep::Kind::Key;
    step.key_code = item.value("key_code", 0);
    step.modifiers = item.value("modifiers", 0u);
    // The JSON number is taken as a UTF-16 code unit; for example 65 becomes u'A'.
    step.character = static_cast<char16_t>(item.value("char", 0));
  } else if (kind == "close_window") {
    step.kind = ScriptStep::Kind::CloseWindow;
    step.window = item.value("window", -1);
    // A window index of 0 or more, or a browser id above 0, will do. When both are given, act uses
    // the window.
    if (step.window < 0 && step.browser <= 0) {
      return sigmo::Err{std::string("close_window needs a \"window\" index or a \"browser\" id")};
    }
  } else if (kind == "pause") {
    step.kind = ScriptStep::Kind::Pause;
    step.pause_ms = item.value("ms", 0);
  } else if (kind == "navigate") {
    step.kind = ScriptStep::Kind::Navigate;
  } else if (kind == "move_window") {
    step.kind = ScriptStep::Kind::MoveWindow;
    step.x = item.value("x", 0);
    step.y = item.value("y", 0);
  } else if (kind == "resize_window") {
    step.kind = ScriptStep::Kind::ResizeWindow;
    step.width = item.value("width", 0);
    step.height = item.value("height", 0);
    // A zero or negative width or height is rejected at parse time, so the UI task never sees it.
    if (step.width <= 0 || step.height <= 0) {
      return sigmo::Err{std::string("resize_window needs a positive \"width\" and \"height\"")};
    }
  } else if (kind == "wait_event") {
    step.kind = ScriptStep::Kind::WaitEvent;
    step.event = item.value("event", std::string());
    if (step.event.empty()) {
      return sigmo::Err{std::string("wait_event needs an \"event\" name")};
    }
  } else {
    return sigmo::Err{"unknown step \"" + kind + "\""};
  }
  // These kinds reach their target through an open browser, so they need a positive id.
  // close_window was checked above, and the wait and pause steps need no browser.
  const bool needs_browser =
      step.kind == ScriptStep::Kind::Fetch || step.kind == ScriptStep::Kind::Key ||
      step.kind == ScriptStep::Kind::Navigate || step.kind == ScriptStep::Kind::MoveWindow ||
      step.kind == ScriptStep::Kind::ResizeWindow;
  if (needs_browser && step.browser <= 0) {
    return sigmo::Err{kind + " needs a \"browser\" id"};
  }
  return step;
}

// ---- the running script ----

// State shared by the script thread, the event observer and the UI tasks the script posts;
// `mutex` guards every member but `steps`. (A plain std::mutex: its waits take predicates, which
// the thread-safety analysis cannot follow into.)
struct ScriptState {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::vector<std::string> loads;  // URLs of load ends, in order
  std::size_t loads_used = 0;      // loads before this index are taken
  std::vector<std::string> events; // names of every logged event, in order
  std::size_t events_used = 0;     // events before this index are taken
  std::vector<ScriptStep> steps;

  // Waits until `ready` holds (under the lock), stop or deadline; false unless ready.
  template <class Pred>
  bool wait(std::unique_lock<std::mutex>& lock, Clock::time_point until, Pred ready) {
    bool ok = false; // `ready` may take what it found, so it is asked once per wake-up
    // The predicate runs under the lock on each wake-up. Setting `stopping` ends the wait with
    // false even when `ready` would hold.
    changed.wait_until(lock, until, [&] {
      ok = !stopping && ready();
      return stopping || ok;
    });
    return ok;
  }
};

// Each browser's own mutex is held while its id and life are read. The first open browser with a
// matching id is returned; a closing or closed one with that id is skipped, and nullptr means none
// matched.
std::shared_ptr<BrowserState> open_browser(int id) {
  for (auto& b : all_browsers()) {
    MutexLock lock(b->mutex);
    if (b->id == id && b->life == Life::Open) {
      return b;
    }
  }
  return nullptr;
}

// Runs `work` as a UI task and waits for its answer; 0 when it did not run or found no target.
// `work` owns what it uses: a task that runs after the wait gave up touches nothing of it.
std::uint64_t on_ui_and_wait(const std::shared_ptr<ScriptState>& s,
                             std::function<std::uint64_t()> work) {
  // The answer lives in shared storage that the task also holds. A task that runs after the caller
  // stopped waiting therefore writes into live memory.
  auto answer = std::make_shared<std::optional<std::uint64_t>>();
  // If the post is refused, 0 comes back at once without waiting.
  if (!post_engine_work(Target::Ui, [s, answer, work = std::move(work)] {
        std::uint64_t result = work();
        std::lock_guard lock(s->mutex);
        *answer = result;
        s->changed.notify_all();
      })) {
    return 0;
  }
  std::unique_lock lock(s->mutex);
  // This 10 s limit does not depend on the step's timeout_ms, and stopping also ends the wait.
  s->wait(lock, Clock::now() + std::chrono::seconds(10), [&] { return answer->has_value(); });
  // A timeout or a stop yields 0, the same as "no target". `work` must therefore return nonzero on
  // success: page_fetch's id in fetch, and 1 in act.
  return answer->value_or(0);
}

std::string step_name(ScriptStep::Kind kind) {
  switch (kind) {
  case ScriptStep::Kind::WaitLoad:
    return "wait_load";
  case ScriptStep::Kind::Fetch:
    return "fetch";
  case ScriptStep::Kind::Key:
    return "key";
  case ScriptStep::Kind::CloseWindow:
    return "close_window";
  case ScriptStep::Kind::Pause:
    return "pause";
  case ScriptStep::Kind::WaitEvent:
    return "wait_event";
  case ScriptStep::Kind::Navigate:
    return "navigate";
  case ScriptStep::Kind::MoveWindow:
    return "move_window";
  case ScriptStep::Kind::ResizeWindow:
    return "resize_window";
  }
  // Reached only by a value outside the listed kinds.
  return "?";
}

sigmo::Result<sigmo::Unit, std::string> wait_load(const std::shared_ptr<ScriptState>& s,
                                                  const ScriptStep& step) {
  std::unique_lock lock(s->mutex);
  // The scan starts at loads_used, and a match moves loads_used past it, which also drops any
  // earlier unmatched loads. For example, with loads [a, b, a] and loads_used 0, a match on b sets
  // loads_used to 2, and the first a is no longer seen by later steps.
  bool found = s->wait(lock, Clock::now() + std::chrono::milliseconds(step.timeout_ms), [&] {
    for (std::size_t i = s->loads_used; i < s->loads.size(); ++i) {
      if (url_matches(step.url, s->loads[i])) {
        s->loads_used = i + 1;
        return true;
      }
    }
    return false;
  });
  if (!found) {
    return sigmo::Err{"no load of " + step.url + " within " + std::to_string(step.timeout_ms) +
                      " ms"};
  }
  return sigmo::Unit{};
}

sigmo::Result<sigmo::Unit, std::string> wait_event(const std::shared_ptr<ScriptState>& s,
                                                   const ScriptStep& step) {
  std::unique_lock lock(s->mutex);
  // The same rule as wait_load, applied to event names: a match consumes it and everything before
  // it.
  bool found = s->wait(lock, Clock::now() + std::chrono::milliseconds(step.timeout_ms), [&] {
    for (std::size_t i = s->events_used; i < s->events.size(); ++i) {
      if (s->events[i] == step.event) {
        s->events_used = i + 1;
        return true;
      }
    }
    return false;
  });
  if (!found) {
    return sigmo::Err{"no event " + step.event + " within " + std::to_string(step.timeout_ms) +
                      " ms"};
  }
  return sigmo::Unit{};
}

sigmo::Result<sigmo::Unit, std::string> fetch(const std::shared_ptr<ScriptState>& s,
                                              const ScriptStep& step) {
  cef_sim::FetchSpec spec;
  spec.method = step.method;
  spec.url = step.url;
  spec.headers = step.headers;
  spec.body = step.body;
  // The spec and the browser id are copied into the task, so it owns everything it uses, as
  // on_ui_and_wait requires.
  std::uint64_t id = on_ui_and_wait(s, [spec, browser = step.browser]() -> std::uint64_t {
    auto b = open_browser(browser);
    return b ? cef_sim::page_fetch(b->browser, spec) : 0;
  });
  if (id == 0) {
    return sigmo::Err{"no open browser " + std::to_string(step.browser)};
  }
  Clock::time_point until = Clock::now() + std::chrono::milliseconds(step.timeout_ms);
  std::optional<cef_sim::FetchAnswer> answer;
  std::unique_lock lock(s->mutex);
  // The result is polled about every 5 ms, or sooner when any event notifies `changed`. The lock
  // is released around fetch_result so the observer and UI tasks are not blocked during the call.
  while (!s->stopping && Clock::now() < until) {
    lock.unlock();
    answer = cef_sim::fetch_result(id);
    lock.lock();
    if (answer && answer->done) {
      break;
    }
    s->changed.wait_for(lock, std::chrono::milliseconds(5));
  }
  lock.unlock();
  // A stop or the deadline without a done answer is reported as a failed step.
  if (!answer || !answer->done) {
    return sigmo::Err{"no answer to the fetch of " + step.url};
  }
  log_event("fetch_result", {{"browser", step.browser},
                             {"url", step.url},
                             {"error", answer->error},
                             {"status", answer->status},
                             {"mime_type", answer->mime_type},
                             {"headers", answer->headers},
                             {"body", answer->body}});
  return sigmo::Unit{};
}

// What the user does to an open browser (UI thread).
void act_on_browser(const ScriptStep& step, cef_browser_t* browser) {
  switch (step.kind) {
  case ScriptStep::Kind::Navigate:
    cef_sim::navigate(browser, step.url, true);
    break;
  case ScriptStep::Kind::Key:
    cef_sim::key_press(browser, step.key_code, step.modifiers, step.character);
    break;
  case ScriptStep::Kind::MoveWindow:
    cef_sim::user_move_browser_window(browser, step.x, step.y);
    break;
  case ScriptStep::Kind::ResizeWindow:
    cef_sim::user_resize_browser_window(browser, step.width, step.height);
    break;
  // Only CloseWindow with no window index gets here, and it closes the browser's own window.
  default:
    cef_sim::user_close_browser_window(browser);
    break;
  }
}

// Closes the window at `index` in creation order; false when it is not open.
bool close_window_at(int index) {
  auto windows = all_windows();
  // A negative index cast to size_t becomes huge, fails the bound check and gives false.
  if (static_cast<std::size_t>(index) >= windows.size() ||
      windows[static_cast<std::size_t>(index)]->life != Life::Open) {
    return false;
  }
  cef_sim::user_close(windows[static_cast<std::size_t>(index)]->self);
  return true;
}

sigmo::Result<sigmo::Unit, std::string> act(const std::shared_ptr<ScriptState>& s,
                                            const ScriptStep& step) {
  std::uint64_t done = on_ui_and_wait(s, [step]() -> std::uint64_t {
    // The window index is tried first; the browser id is used only when `window` is negative.
    if (step.kind == ScriptStep::Kind::CloseWindow && step.window >= 0) {
      return close_window_at(step.window) ? 1 : 0;
    }
    auto b = open_browser(step.browser);
    if (b == nullptr) {
      return 0;
    }
    act_on_browser(step, b->browser);
    return 1;
  });
  if (done == 0) {
    return sigmo::Err{std::string("no open target for ") + step_name(step.kind)};
  }
  return sigmo::Unit{};
}

sigmo::Result<sigmo::Unit, std::string> run_step(const std::shared_ptr<ScriptState>& s,
                                                 const ScriptStep& step) {
  switch (step.kind) {
  case ScriptStep::Kind::WaitLoad:
    return wait_load(s, step);
  case ScriptStep::Kind::WaitEvent:
    return wait_event(s, step);
  case ScriptStep::Kind::Fetch:
    return fetch(s, step);
  case ScriptStep::Kind::Key:
  case ScriptStep::Kind::Navigate:
  case ScriptStep::Kind::CloseWindow:
  case ScriptStep::Kind::MoveWindow:
  case ScriptStep::Kind::ResizeWindow:
    return act(s, step);
  case ScriptStep::Kind::Pause: {
    std::unique_lock lock(s->mutex);
    // The predicate is never true, so the pause lasts pause_ms or ends early on stop; either way
    // it counts as success.
    s->wait(lock, Clock::now() + std::chrono::milliseconds(step.pause_ms), [] { return false; });
    return sigmo::Unit{};
  }
  }
  return sigmo::Unit{};
}

void run_script(const std::shared_ptr<ScriptState>& s) {
  for (std::size_t i = 0; i < s->steps.size(); ++i) {
    const ScriptStep& step = s->steps[i];
    log_event("script_step", {{"index", i}, {"step", step_name(step.kind)}});
    auto result = run_step(s, step);
    {
      std::lock_guard lock(s->mutex);
      if (s->stopping) {
        return;
      }
    }
    if (!result) {
      log_event("script_failed", {{"index", i}, {"reason", result.error()}});
      return;
    }
  }
  // Logged only after every step has succeeded.
  log_event("script_done", {{"steps", s->steps.size()}});
}

// The one script of the process; touched on the UI thread only (cef_initialize, cef_shutdown).
struct Runner {
  std::shared_ptr<ScriptState> state;
  std::shared_ptr<void> observer;
  std::thread thread;
};

// The instance is never destroyed, so the std::thread destructor in Runner never runs during
// static destruction at exit.
Runner& runner() {
  static auto* instance = new Runner;
  return *instance;
}

sigmo::Result<std::vector<ScriptStep>, std::string> read_script(const char* path) {
  std::ifstream in(path);
  if (!in) {
    return sigmo::Err{std::string("cannot read ") + path};
  }
  std::stringstream text;
  // The whole file is read into memory before it is parsed.
  text << in.rdbuf();
  return parse_script(text.str());
}

} // namespace

sigmo::Result<std::vector<ScriptStep>, std::string> parse_script(std::string_view text) {
  // Parsing runs with exceptions off, and malformed text gives a discarded value. A top-level
  // value that is not an array is rejected as well.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) {
    return sigmo::Err{std::string("a script is a JSON list of steps")};
  }
  std::vector<ScriptStep> steps;
  for (const Json& item : doc) {
    try {
      // The try block catches the type errors that value() throws inside parse_step.
      steps.push_back(SIGMO_TRY(parse_step(item)));
    } catch (const Json::exception& e) {
      return sigmo::Err{std::string("a step has a value of the wrong type: ") + e.what()};
    }
  }
  return steps;
}

// `*` matches any run of characters, and a mismatch backs up to the last star. For example, "a*c"
// against "abcbc": the star first absorbs "b" and the c matches, but the final "bc" is still
// unread. The code backs up so the star covers "bcb", and the last c then matches, giving true. An
// empty pattern matches only an empty URL.
bool url_matches(std::string_view pattern, std::string_view url) {
  // Iterative glob: `star` remembers the last `*` to back up to.
  std::size_t p = 0, u = 0, star = std::string_view::npos, resume = 0;
  while (u < url.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = u;
    } else if (p < pattern.size() && pattern[p] == url[u]) {
      ++p;
      ++u;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      u = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars may match nothing, so "ab*" matches "ab".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

void start_script_from_environment() {
  const char* path = std::getenv("CEF_SIM_SCRIPT");
  // An unset or empty variable starts nothing, and logs nothing.
  if (path == nullptr || *path == '\0') {
    return;
  }
  auto steps = read_script(path);
  if (!steps) {
    // The index is null because no step ran.
    log_event("script_failed", {{"index", nullptr}, {"reason", steps.error()}});
    return;
  }
  Runner& r = runner();
  r.state = std::make_shared<ScriptState>();
  r.state->steps = std::move(*steps);
  // The observer holds only a weak pointer. Events that arrive after stop_script drops the state
  // are ignored rather than keeping the state alive.
  std::weak_ptr<ScriptState> weak = r.state;
  r.observer = observe_events([weak](const EventFields& e) {
    auto s = weak.lock();
    if (!s) {
      return;
    }
    std::lock_guard lock(s->mutex);
    // Every event name is appended. A load_end also appends its URL for wait_load.
    s->events.push_back(e["event"].get<std::string>());
    if (e["event"] == "load_end") {
      s->loads.push_back(e["url"].get<std::string>());
    }
    s->changed.notify_all();
  });
  // The thread keeps its own shared_ptr to the state.
  r.thread = std::thread([s = r.state] { run_script(s); });
}

void stop_script() {
  Runner& r = runner();
  // With no script started, or after an earlier stop, there is nothing to do.
  if (!r.state) {
    return;
  }
  {
    std::lock_guard lock(r.state->mutex);
    // Setting the flag under the lock and notifying wakes any wait at once. The fetch poll sees it
    // within one 5 ms pass.
    r.state->stopping = true;
    r.state->changed.notify_all();
  }
  // The join comes first, so the script thread has finished before the observer and the state are
  // released.
  r.thread.join();
  r.observer.reset();
  r.state.reset();
}

namespace {
// These objects register start_script_from_environment and stop_script at the StartUserScript and
// StopUserScript process steps.
const ProcessStep start_user_script_step(StartStep::StartUserScript,
                                         &start_script_from_environment);
const ProcessStep stop_user_script_step(ShutdownStep::StopUserScript, &stop_script);
} // namespace

} // namespace cef_engine
