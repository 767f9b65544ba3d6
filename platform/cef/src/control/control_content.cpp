// Test control, part 2 continued: content, request contexts, cookies, DevTools and renderers.
#include "browser/browser_objects.h"
#include "browser/browser_state.h"
#include "browser/devtools.h"
#include "browser/navigation.h"
#include "cef_sim/control.h"
#include "content/cookies.h"
#include "content/request_context.h"
#include "content/simulated_backend.h"
#include "control/browser_action.h"
#include "control/enum_pairs.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/posting.h"

namespace cef_sim {

using namespace cef_engine;

namespace {

// Maps the public crash order onto the engine's timing. After, and any value outside the listed
// ones, falls through to CrashEventTiming::After.
CrashEventTiming crash_event_timing(CrashEventOrder order) {
  switch (order) {
  case CrashEventOrder::Before:
    return CrashEventTiming::Before;
  case CrashEventOrder::None:
    return CrashEventTiming::None;
  case CrashEventOrder::After:
    break;
  }
  return CrashEventTiming::After;
}

} // namespace

// Wraps the test's handler so that it receives a public VirtualRequest built from the engine's
// fields. Its answer is moved back into the engine's VirtualAnswer, hold flag included. Sites are
// appended, so adding an origin again never replaces an earlier entry.
void add_virtual_site(std::string origin,
                      std::function<VirtualAnswer(const VirtualRequest&)> handler) {
  VirtualSite site = [handler = std::move(handler)](const cef_engine::VirtualRequest& request) {
    VirtualAnswer a = handler({request.url, request.method, request.headers, request.body});
    return cef_engine::VirtualAnswer{a.status, std::move(a.mime_type), std::move(a.headers),
                                     std::move(a.body), a.hold};
  };
  change_content_settings([&](ContentSettings& s) {
    s.virtual_sites.emplace_back(std::move(origin), std::move(site));
  });
}
void set_read_size(int bytes) {
  change_content_settings([=](ContentSettings& s) { s.read_size = bytes; });
}
void set_load_event_mode(LoadEventMode mode) {
  // EnumPairs maps each public value to its engine counterpart through the listed pairs. The
  // tables here and below each have exactly one pair per public value.
  constexpr EnumPairs<cef_engine::LoadEventMode, LoadEventMode, 2> load_event_modes{{{
      {cef_engine::LoadEventMode::Quiet, LoadEventMode::Quiet},
      {cef_engine::LoadEventMode::LikeEngine, LoadEventMode::LikeEngine},
  }}};
  change_content_settings(
      [=](ContentSettings& s) { s.load_events = load_event_modes.to_engine(mode); });
}
void set_cookie_visits(CookieVisits mode) {
  constexpr EnumPairs<cef_engine::CookieVisits, CookieVisits, 3> cookie_visit_modes{{{
      {cef_engine::CookieVisits::Posted, CookieVisits::Posted},
      {cef_engine::CookieVisits::Inside, CookieVisits::Inside},
      {cef_engine::CookieVisits::Io, CookieVisits::Io},
  }}};
  change_content_settings(
      [=](ContentSettings& s) { s.cookie_visits = cookie_visit_modes.to_engine(mode); });
}
// Unlike the posted events, this checks the pointer at once and records BadArgument itself. The
// mode is keyed by browser id and replaces any earlier mode for that browser.
void set_dev_tools_delivery(cef_browser_t* browser, Delivery delivery) {
  std::shared_ptr<BrowserState> b = browser_state(browser);
  if (!b) {
    record(cef_engine::Finding::BadArgument, "set_dev_tools_delivery", "cef_browser_t",
           "not a browser");
    return;
  }
  constexpr EnumPairs<DevToolsDelivery, Delivery, 3> deliveries{{{
      {DevToolsDelivery::Posted, Delivery::Posted},
      {DevToolsDelivery::Inside, Delivery::Inside},
      {DevToolsDelivery::Never, Delivery::Never},
  }}};
  change_content_settings(
      [&](ContentSettings& s) { s.dev_tools_delivery[b->id] = deliveries.to_engine(delivery); });
}
// Keyed by DevTools method name, so a second answer for the same method replaces the first.
void set_dev_tools_answer(std::string method, bool success, std::string json) {
  change_content_settings([&](ContentSettings& s) {
    s.dev_tools_answers[std::move(method)] = {success, std::move(json)};
  });
}

void fail_global_context(unsigned times) {
  set_injection(Injection::GlobalContext, times);
}
void fail_create_context(unsigned times) {
  set_injection(Injection::CreateContext, times);
}
void refuse_factory_registration(unsigned times) {
  set_injection(Injection::FactoryRegistration, times);
}
void fail_cookie_manager(unsigned times) {
  set_injection(Injection::CookieManager, times);
}
void refuse_dev_tools_observer(unsigned times) {
  set_injection(Injection::DevToolsObserver, times);
}
void refuse_dev_tools_method(unsigned times) {
  set_injection(Injection::DevToolsMethod, times);
}

// Both navigations are Engine events on the main frame's state, so they still run after the
// browser stops accepting user work, until it has closed.
void navigate(cef_browser_t* browser, std::string url, bool user_gesture) {
  post_browser_event(browser, "navigate", BrowserEvent::Engine,
                     [url = std::move(url), user_gesture](const auto& b) {
                       // Every navigation started here is reported with transition type TT_LINK.
                       simulate_page_navigation(b->main_state, url, TT_LINK, user_gesture);
                     });
}

void navigate_within_document(cef_browser_t* browser, std::string url, bool replace) {
  post_browser_event(browser, "navigate_within_document", BrowserEvent::Engine,
                     [url = std::move(url), replace](const auto& b) {
                       simulate_same_document_navigation(b->main_state, url, replace);
                     });
}

// Every argument is captured by value because the work runs later on the UI thread.
void terminate_renderer(cef_browser_t* browser, cef_termination_status_t status, int error_code,
                        CrashEventOrder order) {
  post_browser_event(browser, "terminate_renderer", BrowserEvent::Engine, [=](const auto& b) {
    simulate_renderer_death(b, status, error_code, crash_event_timing(order));
  });
}

void render_view_ready(cef_browser_t* browser) {
  post_browser_event(browser, "render_view_ready", BrowserEvent::Engine,
                     [](const auto& b) { announce_render_view_ready(b); });
}

void dev_tools_event(cef_browser_t* browser, std::string method, std::string json) {
  post_browser_event(browser, "dev_tools_event", BrowserEvent::Engine,
                     [method = std::move(method), json](const auto& b) {
                       // Builds the message text by plain concatenation: the method is inserted as
                       // given, and json must already be a JSON value. For example, method "M"
                       // with empty json gives {"method":"M","params":{}}.
                       deliver_dev_tools_message(b, R"({"method":")" + method + R"(","params":)" +
                                                        (json.empty() ? "{}" : json) + "}");
                     });
}

void detach_dev_tools_agent(cef_browser_t* browser) {
  post_browser_event(browser, "detach_dev_tools_agent", BrowserEvent::Engine,
                     [](const auto& b) { detach_dev_tools(b); });
}

// An unknown pointer gives an empty list without recording a finding, unlike the event functions.
// The two {} in the initializer are the subresource and script lists filled below.
std::vector<DocumentRecord> documents(cef_browser_t* browser) {
  std::shared_ptr<BrowserState> b = browser_state(browser);
  if (!b) {
    return {};
  }
  std::vector<DocumentRecord> records;
  for (const SimulatedDocument& d : simulated_documents(b->id)) {
    DocumentRecord r{d.url,  d.main_frame, d.status, d.mime_type, d.headers,
                     d.body, d.title,      {},       d.frames,    {}};
    for (const SimulatedSubresource& s : d.subresources) {
      r.subresources.push_back({s.url, s.status, s.mime_type, s.body, s.error});
    }
    for (const SimulatedScript& s : d.scripts) {
      r.scripts.push_back({s.code, s.url, s.line, s.thread});
    }
    records.push_back(std::move(r));
  }
  return records;
}

std::vector<RequestRecord> requests(cef_browser_t* browser) {
  std::shared_ptr<BrowserState> b = browser_state(browser);
  if (!b) {
    return {};
  }
  std::vector<RequestRecord> records;
  // The browser's mutex is held for the whole copy, so the request log cannot change mid-read.
  MutexLock lock(b->mutex);
  for (const RequestLogEntry& e : b->requests) {
    records.push_back({e.url, e.method, e.is_navigation, e.route, e.response_calls, e.status,
                       e.mime_type, e.body, e.error, e.complete});
  }
  return records;
}

// Converts each engine cookie record into the public type field by field.
std::vector<CookieInfo> cookies() {
  std::vector<CookieInfo> infos;
  for (const CookieRecord& c : cookie_records()) {
    infos.push_back({c.name, c.value, c.domain, c.path, c.secure, c.httponly});
  }
  return infos;
}

// Each record is converted field by field, keeping whether the context is global and still alive.
std::vector<RequestContextInfo> request_contexts() {
  std::vector<RequestContextInfo> infos;
  for (const RequestContextRecord& c : request_context_records()) {
    infos.push_back({c.global, c.cache_path, c.registrations, c.alive});
  }
  return infos;
}

std::vector<std::string> dev_tools_log(cef_browser_t* browser) {
  std::shared_ptr<BrowserState> b = browser_state(browser);
  if (!b) {
    return {};
  }
  // The log is returned as a copy made under the browser's mutex, so later entries do not show in
  // it.
  MutexLock lock(b->mutex);
  return b->dev_tools_log;
}

} // namespace cef_sim
