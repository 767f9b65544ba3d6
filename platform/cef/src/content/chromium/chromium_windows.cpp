// Chromium processes, their windows and the sessions on them. A process starts in app mode with
// one window without browser interface; every further window is opened by a page already shown,
// as an app-style popup, and taken by the first browser waiting for one.
#include "content/backend_choice.h"
#include "content/chromium/chromium_backend.h"

#include "core/command_line.h"
#include "core/engine.h"
#include "core/event_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace cef_engine {
namespace {

bool environment_says(const char* name, const char* value) {
  const char* set = std::getenv(name);
  return set != nullptr && std::string(set) == value;
}

// Headless where there is no display to show windows on, or when asked.
bool headless() {
  if (environment_says("CEF_SIM_CHROMIUM_HEADLESS", "1")) {
    return true;
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
}

// The runtime's switches Chromium takes from it: its disabled and enabled features, media
// streams and remote debugging. Any other switch of the process stays the application's own.
std::vector<std::string> passed_switches() {
  static const std::set<std::string> passed = {"disable-features",         "enable-features",
                                               "enable-media-stream",      "remote-debugging-port",
                                               "remote-debugging-address", "lang"};
  cef_command_line_t* command_line = nullptr;
  int port = 0;
  {
    MutexLock lock(engine().mutex);
    command_line = engine().process_command_line;
    port = engine().settings ? engine().settings->remote_debugging_port : 0;
  }
  std::vector<std::string> out;
  bool has_port = false;
  if (auto line = command_line ? snapshot_of(command_line) : std::nullopt) {
    for (const auto& [name, value] : line->switches) {
      if (passed.contains(name)) {
        out.push_back("--" + name + (value ? "=" + *value : ""));
        has_port = has_port || name == "remote-debugging-port";
      }
    }
  }
  if (port > 0 && !has_port) {
    out.push_back("--remote-debugging-port=" + std::to_string(port));
    out.push_back("--remote-debugging-address=127.0.0.1");
  }
  return out;
}

// A fresh profile's preferences: no offer to translate the application's page, whose bubble
// would cover the window's top right corner.
void write_preferences(const std::filesystem::path& profile) {
  std::error_code ignored;
  std::filesystem::create_directories(profile / "Default", ignored);
  std::ofstream(profile / "Default" / "Preferences") << R"({"translate":{"enabled":false}})";
}

std::filesystem::path cache_folder() {
  MutexLock lock(engine().mutex);
  return engine().settings ? std::filesystem::path(engine().settings->cache_path)
                           : std::filesystem::path();
}

// Chromium ends with 0 while a window is open only when told to stop: an interrupt or a stop
// signal that reached it and not this process (Ctrl+C where the application was started with
// interrupts ignored, as a script's background job is), no failure of its own.
[[noreturn]] void chromium_ended(const ProcessEnd& end) {
  const bool stopped = end.code == 0 && end.signal == 0;
  std::string line = stopped ? "cef: Chromium was stopped from outside the application, by an "
                               "interrupt (such as Ctrl+C) or a stop signal, while its window was "
                               "open (exit status 0)\n"
                             : "cef: Chromium ended unexpectedly (" + describe(end) + ")\n";
  ssize_t written = ::write(2, line.data(), line.size());
  (void)written;
  ::_exit(1);
}

Json fetch_patterns() {
  // Every document, for the runtime's navigation filter; everything of the app's own hosts.
  return Json::array(
      {{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}},
       {{"urlPattern", "http://*.localhost/*"}, {"requestStage", "Request"}},
       {{"urlPattern", "https://*.localhost/*"}, {"requestStage", "Request"}}});
}

// Titles come from the page itself: a script in a world of the backend's own (the page cannot
// call its binding) watches the document and reports each new title, or the URL without one.
constexpr const char* kTitleWorld = "cef-title";
constexpr const char* kTitleWatch = R"((() => {
  let last = null;
  const report = () => {
    const title = document.title || location.href;
    if (title !== last) { last = title; cefTitle(title); }
  };
  new MutationObserver(report).observe(document, {subtree: true, childList: true, characterData: true});
  document.addEventListener('DOMContentLoaded', report);
})())";

} // namespace

void ChromiumBackend::start() {
  MutexLock lock(mutex_);
  stopping_ = false;
}

void ChromiumBackend::stop() {
  std::vector<ConnectionRef> connections;
  std::filesystem::path profiles;
  bool temporary = false;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    connections.swap(connections_);
    current_.reset();
    pages_.clear();
    awaiting_window_.clear();
    profiles = std::exchange(profiles_, {});
    temporary = std::exchange(profiles_temporary_, false);
  }
  for (const ConnectionRef& connection : connections) {
    connection->protocol.send("Browser.close", Json::object());
  }
  for (const ConnectionRef& connection : connections) {
    connection->protocol.stop(3000);
    std::error_code ignored;
    std::filesystem::remove_all(connection->profile, ignored);
  }
  if (temporary && !profiles.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profiles, ignored);
  }
}

ConnectionRef ChromiumBackend::launch() {
  auto connection = std::make_shared<ChromiumConnection>();
  {
    MutexLock lock(mutex_);
    if (profiles_.empty()) {
      std::filesystem::path cache = cache_folder();
      std::error_code ignored;
      if (!cache.empty()) {
        profiles_ = cache / "chromium-profiles";
        std::filesystem::remove_all(profiles_, ignored); // a fresh profile on every start
      } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "cef-chromium-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr) {
          profiles_ = pattern;
          profiles_temporary_ = true;
        }
      }
    }
    connection->number = ++launches_;
    connection->profile = profiles_ / std::to_string(connection->number);
  }
  std::error_code ignored;
  std::filesystem::create_directories(connection->profile, ignored);
  write_preferences(connection->profile);
  std::vector<std::string> arguments = {"--remote-debugging-pipe",
                                        "--user-data-dir=" + connection->profile.string(),
                                        "--no-first-run",
                                        "--no-default-browser-check",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--test-type"};
  if (::geteuid() == 0) {
    arguments.push_back("--no-sandbox"); // Chromium refuses to start as root otherwise
  }
  if (headless()) {
    arguments.push_back("--headless=new");
    arguments.push_back("--disable-gpu");
  }
  for (std::string& passed : passed_switches()) {
    arguments.push_back(std::move(passed));
  }
  // Headless Chromium has no app mode: its first page is a plain one. An app start needs a URL
  // that can be a document: "--app=about:blank" opens a tabbed window with an address bar.
  arguments.push_back(headless() ? "about:blank" : "--app=data:text/html,");

  {
    // Known before its first event: the window it starts with goes to the browser waiting.
    MutexLock lock(mutex_);
    connections_.push_back(connection);
    current_ = connection;
    connection->opens_in_flight = 1;
  }
  std::weak_ptr<ChromiumConnection> weak = connection;
  bool started = connection->protocol.start(
      arguments, environment_says("CEF_SIM_CHROMIUM_OUTPUT", "1"),
      [this, weak](const std::string& method, const Json& params, const std::string& session) {
        if (ConnectionRef c = weak.lock()) {
          on_event(c, method, params, session);
        }
      },
      [this, weak](const MessageOutline& outline) {
        if (ConnectionRef c = weak.lock()) {
          on_unreadable_event(c, outline);
        }
      },
      [this, weak](ProcessEnd end) {
        if (ConnectionRef c = weak.lock()) {
          on_process_end(c, end);
        }
      });
  if (!started) {
    chromium_ended({127, 0});
  }
  connection->protocol.send("Target.setDiscoverTargets", {{"discover", true}});
  return connection;
}

void ChromiumBackend::open_window(const PageRef& page) {
  ConnectionRef connection;
  std::string target;
  {
    MutexLock lock(mutex_);
    if (stopping_) {
      return;
    }
    connection = current_;
    if (connection && !connection->unclaimed_targets.empty()) {
      target = connection->unclaimed_targets.front();
      connection->unclaimed_targets.pop_front();
    } else {
      awaiting_window_.push_back(page);
    }
  }
  if (!connection) {
    launch();
    return;
  }
  if (!target.empty()) {
    claim_target(connection, page, target);
    return;
  }
  request_windows(connection);
}

// Asks a page shown by `connection` for as many windows as browsers wait for.
void ChromiumBackend::request_windows(const ConnectionRef& connection) {
  PageRef anchor;
  int wanted = 0;
  {
    MutexLock lock(mutex_);
    wanted = static_cast<int>(awaiting_window_.size()) - connection->opens_in_flight;
    for (const auto& [id, page] : pages_) {
      if (page->connection == connection && page->ready && !page->closing && !page->target_gone) {
        anchor = page;
        break;
      }
    }
    if (!anchor || wanted <= 0) {
      return;
    }
    connection->opens_in_flight += wanted;
  }
  log_event("chromium_windows_asked", {{"chromium", connection->number}, {"count", wanted}});
  // noopener: the new window's page has no handle on the page that opened it.
  const std::string open = "window.open('about:blank', '_blank', 'popup,noopener')";
  for (int i = 0; i < wanted; ++i) {
    page_command(anchor, "Runtime.evaluate", {{"expression", open}, {"userGesture", true}});
  }
}

// Each event is read whole and checked before anything is done with it; one of the wrong shape
// is dropped (said once per kind of fault), and a paused request among them is failed.
void ChromiumBackend::on_event(const ConnectionRef& connection, const std::string& method,
                               const Json& params, const std::string& session) {
  if (session.empty()) {
    auto event = read_browser_event(method, params);
    if (!event) {
      report_malformed(event.error());
      return;
    }
    on_browser_event(connection, *event);
    return;
  }
  bool tools = false;
  PageRef page = page_by_session(session, tools);
  if (!page) {
    // Its browser closed: the target goes, but a request it paused meanwhile is still answered.
    if (method == "Fetch.requestPaused") {
      fail_paused_request(connection, session, read_request_id(params), "Aborted");
    }
    return;
  }
  if (tools) {
    on_tools_event(page, method, params);
    return;
  }
  auto event = read_page_event(method, params);
  if (!event) {
    report_malformed(event.error());
    if (method == "Fetch.requestPaused") {
      fail_paused_request(connection, session, read_request_id(params), "Failed");
    }
  } else if (const auto* paused = std::get_if<RequestPaused>(&*event)) {
    on_request_paused(page, *paused);
  } else {
    on_page_event(page, *event);
  }
}

void ChromiumBackend::on_browser_event(const ConnectionRef& connection, const BrowserEvent& event) {
  if (const auto* created = std::get_if<TargetCreated>(&event)) {
    on_target_created(connection, *created);
  } else if (const auto* destroyed = std::get_if<TargetDestroyed>(&event)) {
    on_target_gone(destroyed->target_id);
  } else if (const auto* crashed = std::get_if<TargetCrashed>(&event)) {
    on_target_crashed(*crashed);
  }
}

// Every page target is a window: the one the process starts with, one a page of ours opened, or
// one a page opened by itself. A client on the debugging port may have attached to it before the
// backend heard of it (Chromium then reports it attached); it is a window all the same.
void ChromiumBackend::on_target_created(const ConnectionRef& connection,
                                        const TargetCreated& info) {
  if (info.type != "page") {
    log_target(connection, info, "skipped");
    return;
  }
  const std::string& target = info.target_id;
  PageRef page;
  {
    MutexLock lock(mutex_);
    connection->opens_in_flight = std::max(0, connection->opens_in_flight - 1);
    if (connection != current_ || awaiting_window_.empty()) {
      connection->unclaimed_targets.push_back(target);
    } else {
      page = awaiting_window_.front();
      awaiting_window_.pop_front();
    }
  }
  log_target(connection, info, page ? "window" : "unclaimed");
  if (page) {
    claim_target(connection, page, target);
  }
}

// The event log's record of each target Chromium reported and what the backend made of it: the
// whole-process suites show it when a window never came.
void ChromiumBackend::log_target(const ConnectionRef& connection, const TargetCreated& info,
                                 const char* taken_as) {
  if (!event_log_wanted()) {
    return;
  }
  int in_flight = 0;
  std::size_t awaiting = 0;
  {
    MutexLock lock(mutex_);
    in_flight = connection->opens_in_flight;
    awaiting = awaiting_window_.size();
  }
  log_event("chromium_target", {{"chromium", connection->number},
                                {"target", info.target_id},
                                {"type", info.type},
                                {"url", info.url},
                                {"attached", info.attached},
                                {"taken_as", taken_as},
                                {"opens_in_flight", in_flight},
                                {"awaiting_window", awaiting}});
}

void ChromiumBackend::claim_target(const ConnectionRef& connection, const PageRef& page,
                                   const std::string& target_id) {
  bool closed = false;
  {
    MutexLock lock(mutex_);
    page->connection = connection;
    page->target_id = target_id;
    closed = page->closing;
  }
  if (closed) {
    connection->protocol.send("Target.closeTarget", {{"targetId", target_id}});
    return;
  }
  Json attach = {{"targetId", target_id}, {"flatten", true}};
  connection->protocol.send("Target.attachToTarget", attach, {}, [this, page](Reply reply) {
    auto session = read_attached_session(reply);
    if (!session) {
      report_malformed(session.error());
    } else if (!session->empty()) {
      on_sessions(page, *session);
    }
  });
  connection->protocol.send("Target.attachToTarget", attach, {}, [this, page](Reply reply) {
    auto session = read_attached_session(reply);
    if (!session) {
      report_malformed(session.error());
    }
    on_tools_session(page, session.value_or(std::string()));
  });
  connection->protocol.send("Browser.getWindowForTarget", {{"targetId", target_id}}, {},
                            [this, page](Reply reply) {
                              auto window = read_window_id(reply);
                              if (!window) {
                                report_malformed(window.error());
                                return;
                              }
                              {
                                MutexLock lock(mutex_);
                                page->window_id = *window;
                              }
                              apply_geometry(page);
                            });
}

// The runtime's DevTools session on the page is attached, or could not be (""): the calls that
// waited for it go out, or are answered failed; none goes to another endpoint in its place.
void ChromiumBackend::on_tools_session(const PageRef& page, const std::string& session) {
  std::vector<std::function<void()>> waiting;
  {
    MutexLock lock(mutex_);
    page->tools_session = session;
    page->tools_failed = session.empty();
    waiting.swap(page->tools_waiting);
  }
  for (auto& send : waiting) {
    send();
  }
}

// The page's own session exists: interception and page events first (a navigation sent before
// Page.enable has taken effect would commit unheard), then what waited for it.
void ChromiumBackend::on_sessions(const PageRef& page, const std::string& session) {
  ConnectionRef connection;
  {
    MutexLock lock(mutex_);
    page->session = session;
    connection = page->connection;
  }
  ProtocolConnection& protocol = connection->protocol;
  protocol.send("Fetch.enable", {{"patterns", fetch_patterns()}}, session);
  protocol.send("Runtime.enable", Json::object(), session);
  protocol.send("Runtime.addBinding", {{"name", "cefTitle"}, {"executionContextName", kTitleWorld}},
                session);
  protocol.send("Page.addScriptToEvaluateOnNewDocument",
                {{"source", kTitleWatch}, {"worldName", kTitleWorld}, {"runImmediately", true}},
                session);
  protocol.send("Page.enable", Json::object(), session, [this, page](Reply) {
    std::vector<PendingCommand> waiting;
    ConnectionRef connection;
    std::string session;
    {
      MutexLock lock(mutex_);
      page->ready = true;
      waiting.swap(page->waiting);
      connection = page->connection;
      session = page->session;
    }
    for (PendingCommand& command : waiting) {
      connection->protocol.send(command.method, std::move(command.params), session,
                                std::move(command.on_reply));
    }
    request_windows(connection);
  });
}

void ChromiumBackend::on_target_gone(const std::string& target_id) {
  PageRef page = page_by_target(target_id);
  BrowserRef browser;
  {
    MutexLock lock(mutex_);
    for (const ConnectionRef& connection : connections_) {
      std::erase(connection->unclaimed_targets, target_id);
    }
    if (!page || page->closing || page->target_gone) {
      return;
    }
    page->target_gone = true;
    browser = page->browser;
  }
  if (browser) {
    content_core().user_closed_window(browser);
  }
}

void ChromiumBackend::on_process_end(const ConnectionRef& connection, ProcessEnd end) {
  bool expected = true;
  {
    MutexLock lock(mutex_);
    if (current_ == connection) {
      current_.reset();
    }
    if (stopping_ || connection->retiring) {
      return;
    }
    for (const auto& [id, page] : pages_) {
      if (page->connection == connection && !page->target_gone) {
        expected = false;
      }
    }
    expected = expected && end.code == 0 && end.signal == 0;
  }
  if (!expected) {
    chromium_ended(end);
  }
}

void ChromiumBackend::apply_geometry(const PageRef& page) {
  ConnectionRef connection;
  int window = 0;
  HostGeometry geometry;
  bool was_minimized = false;
  {
    MutexLock lock(mutex_);
    if (!page->geometry || page->window_id == 0 || !page->connection || page->closing) {
      return;
    }
    connection = page->connection;
    window = page->window_id;
    geometry = *page->geometry;
    was_minimized = std::exchange(page->minimized, !geometry.visible);
  }
  auto bounds = [&](Json value) {
    connection->protocol.send("Browser.setWindowBounds", {{"windowId", window}, {"bounds", value}});
  };
  if (!geometry.visible) {
    bounds({{"windowState", "minimized"}});
    return;
  }
  if (was_minimized) {
    bounds({{"windowState", "normal"}});
  }
  if (geometry.width > 0 && geometry.height > 0) {
    // The engine's host window is the page's area: Chromium's window gets its own frame and
    // title bar around it.
    bounds({{"left", geometry.x}, {"top", geometry.y}});
    connection->protocol.send(
        "Browser.setContentsSize",
        {{"windowId", window}, {"width", geometry.width}, {"height", geometry.height}});
  }
}

} // namespace cef_engine
