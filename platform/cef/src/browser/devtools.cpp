/*
 * Keeps each browser's DevTools message observers and routes protocol traffic to them. A
 * registration adds an entry to the browser's list and posts on_dev_tools_agent_attached.
 * Releasing the registration object, or the browser's close, clears the entry's active flag so
 * that queued deliveries skip it. Backend messages pass through deliver_dev_tools_message, which
 * runs deliver_now inline, posts it to the UI thread or drops it. deliver_now offers each message
 * raw first, then split into a method result or an event. Renderer death and render-view-ready
 * reach the request handler from here as well.
 */
#include "browser/devtools.h"

#include "browser/browser_state.h"
#include "browser/client_handlers.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/ledger.h"
#include "core/posting.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace cef_engine {

// One observer registration. The browser lists it (UI thread, under the browser's mutex) and
// the registration object holds it; the observer is released when both have let go.
struct DevToolsObserverEntry {
  Held<cef_dev_tools_message_observer_t> observer;
  // Cleared by the registration's destructor or by drop_dev_tools_observers; every delivery path
  // checks it before calling the observer.
  std::atomic<bool> active{true};
};

namespace {

using Entry = std::shared_ptr<DevToolsObserverEntry>;

// The payload of the registration object the runtime owns; its destructor is the unregister step.
struct RegistrationData : Payload {
  std::weak_ptr<BrowserState> browser;
  Entry entry;
  RegistrationData(std::weak_ptr<BrowserState> b, Entry e)
      : browser(std::move(b)), entry(std::move(e)) {}
  RegistrationData(RegistrationData&&) = default;
  // The last reference went: nothing more reaches the observer, also not what was queued.
  ~RegistrationData() override {
    // A moved-from payload (the temporary handed to make_object) has a null entry and must not
    // unregister anything.
    if (!entry) {
      return;
    }
    entry->active = false;
    // The list's reference is moved out here so it is let go of after the lock's scope ends, not
    // while the browser's mutex is held.
    Entry mine;
    if (BrowserRef b = browser.lock()) {
      MutexLock lock(b->mutex);
      auto it = std::find(b->observers.begin(), b->observers.end(), entry);
      if (it != b->observers.end()) {
        mine = std::move(*it);
        b->observers.erase(it);
      }
    }
  }
};

constexpr cef_registration_t kRegistrationTable = {{}};

// The snapshot is taken under the lock so that the observer calls made over it run with the mutex
// released.
std::vector<Entry> active_observers(const BrowserState& b) {
  MutexLock lock(b.mutex);
  std::vector<Entry> entries;
  for (const auto& e : b.observers) {
    if (e->active) {
      entries.push_back(e);
    }
  }
  return entries;
}

void deliver_now(const BrowserRef& b, const std::string& text) {
  if (!b->not_closed()) {
    return;
  }
  // Text that does not parse as JSON reaches no observer and is not logged.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    return;
  }
  if (records_kept()) {
    MutexLock lock(b->mutex);
    b->dev_tools_log.push_back(text);
  }
  for (const Entry& e : active_observers(*b)) {
    if (!e->active) {
      continue; // unregistered by an earlier observer's call
    }
    cef_dev_tools_message_observer_t* o = e->observer.get();
    int handled =
        call_slot(o, &cef_dev_tools_message_observer_t::on_dev_tools_message,
                  "on_dev_tools_message", text, give(b->browser), text.data(), text.size());
    // A nonzero answer means the observer took the raw message, so it gets no split call; an
    // observer unregistered during its own call gets none either.
    if (handled != 0 || !e->active) {
      continue;
    }
    // A result is a success only when it has "result"; otherwise the observer receives the "error"
    // object, or {} when there is none.
    if (message.contains("id")) {
      bool success = message.contains("result");
      std::string object =
          (success ? message["result"] : message.value("error", nlohmann::json::object())).dump();
      call_slot(o, &cef_dev_tools_message_observer_t::on_dev_tools_method_result,
                "on_dev_tools_method_result", object, give(b->browser), message["id"].get<int>(),
                success ? 1 : 0, object.data(), object.size());
    } else {
      std::u16string method = to_utf16(message.value("method", ""));
      cef_string_t method_value{method.data(), method.size(), nullptr};
      std::string params = message.value("params", nlohmann::json::object()).dump();
      call_slot(o, &cef_dev_tools_message_observer_t::on_dev_tools_event, "on_dev_tools_event",
                to_utf8(method), give(b->browser), &method_value, params.data(), params.size());
    }
  }
}

} // namespace

// Returns null for a null browser, a null observer (recorded as a bad argument), or an injected
// failure; otherwise the engine takes over the observer's reference.
cef_registration_t* add_dev_tools_observer(const BrowserRef& b,
                                           cef_dev_tools_message_observer_t* observer) {
  const char* fn = "add_dev_tools_message_observer";
  auto entry = std::make_shared<DevToolsObserverEntry>();
  entry->observer = Held<cef_dev_tools_message_observer_t>::take_over(observer, fn);
  if (!b || !entry->observer) {
    if (b) {
      record(Finding::BadArgument, fn, "cef_browser_host_t", "null observer");
    }
    return nullptr;
  }
  if (consume(Injection::DevToolsObserver)) {
    return nullptr;
  }
  {
    MutexLock lock(b->mutex);
    b->observers.push_back(entry);
  }
  // on_dev_tools_agent_attached arrives later, and only if the registration is still live and the
  // browser is still open then.
  post_ui([b, entry] {
    if (entry->active && b->not_closed()) {
      call_slot(entry->observer.get(),
                &cef_dev_tools_message_observer_t::on_dev_tools_agent_attached,
                "on_dev_tools_agent_attached", {}, give(b->browser));
    }
  });
  return make_object("cef_registration_t", kRegistrationTable,
                     RegistrationData(b, std::move(entry)), Owner::Runtime);
}

// Returns the id the answer will carry, or 0 when nothing was sent. An id of 0 asks the engine for
// one: with next_dev_tools_id at 5, the call returns 5 and the counter moves to 6.
int execute_dev_tools_method(const BrowserRef& b, int id, const std::string& method) {
  const char* fn = "execute_dev_tools_method";
  if (!b) {
    return 0;
  }
  if (method.empty()) {
    record(Finding::BadArgument, fn, "cef_browser_host_t", "empty method");
    return 0;
  }
  if (consume(Injection::DevToolsMethod)) {
    return 0;
  }
  if (id == 0) {
    MutexLock lock(b->mutex);
    id = b->next_dev_tools_id++;
  }
  // The C API's dictionary shows no entries, so the parameters travel as an empty object.
  content_backend().dev_tools_method(b, id, method, "{}");
  return id;
}

void deliver_dev_tools_message(const BrowserRef& b, const std::string& json) {
  // A result answers a call by its id; an event has a method and no id. Anything else is not a
  // protocol message and reaches nobody.
  nlohmann::json message = nlohmann::json::parse(json, nullptr, false);
  if (!message.is_object()) {
    log_call("dev tools message dropped", json);
    return;
  }
  // Results follow the per-browser test setting, Posted by default. Events run inline only when
  // they already arrive on the UI thread.
  bool is_result = message.contains("id");
  DevToolsDelivery mode = DevToolsDelivery::Posted;
  if (is_result) {
    auto settings = content_settings();
    auto it = settings.dev_tools_delivery.find(b->id);
    if (it != settings.dev_tools_delivery.end()) {
      mode = it->second;
    }
  } else if (on_ui_thread()) {
    mode = DevToolsDelivery::Inside;
  }
  if (mode == DevToolsDelivery::Inside && !on_ui_thread()) {
    mode = DevToolsDelivery::Posted; // observers hear only on the UI thread
  }
  switch (mode) {
  case DevToolsDelivery::Inside:
    deliver_now(b, json);
    break;
  case DevToolsDelivery::Posted:
    post_ui([b, json] { deliver_now(b, json); });
    break;
  case DevToolsDelivery::Never:
    break;
  }
}

void detach_dev_tools(const BrowserRef& b) {
  if (!b->not_closed()) {
    return;
  }
  for (const Entry& e : active_observers(*b)) {
    call_slot(e->observer.get(), &cef_dev_tools_message_observer_t::on_dev_tools_agent_detached,
              "on_dev_tools_agent_detached", {}, give(b->browser));
  }
  content_backend().agent_detached(b);
}

// The renderer is marked dead at once. The runtime hears of it only after every request of the
// browser is cancelled, and only if the browser has not closed in the meantime.
void handle_renderer_death(const BrowserRef& b, RendererDeath death) {
  if (!b->not_closed()) {
    return;
  }
  b->renderer_live = false;
  request_hooks().cancel_browser(b, [b, death] {
    if (!b->not_closed()) {
      return;
    }
    const std::string event = R"({"method":"Inspector.targetCrashed","params":{}})";
    // With crash_event set, crash_event_first decides whether Inspector.targetCrashed reaches the
    // observers before or after on_render_process_terminated.
    if (death.crash_event && death.crash_event_first) {
      deliver_now(b, event);
    }
    std::u16string text = u"renderer terminated (simulated)";
    cef_string_t value{text.data(), text.size(), nullptr};
    with_request_handler(*b, [&](cef_request_handler_t* h) {
      call_slot(h, &cef_request_handler_t::on_render_process_terminated,
                "on_render_process_terminated", std::to_string(death.status), give(b->browser),
                death.status, death.code, &value);
    });
    if (death.crash_event && !death.crash_event_first) {
      deliver_now(b, event);
    }
  });
}

void announce_render_view_ready(const BrowserRef& b) {
  if (!b->not_closed()) {
    return;
  }
  with_request_handler(*b, [&](cef_request_handler_t* h) {
    call_slot(h, &cef_request_handler_t::on_render_view_ready, "on_render_view_ready", {},
              give(b->browser));
  });
}

// The list is emptied under the lock and the flags cleared outside it. Posted deliveries still
// queued then find every entry inactive.
void drop_dev_tools_observers(BrowserState& b) {
  std::vector<Entry> entries;
  {
    MutexLock lock(b.mutex);
    entries.swap(b.observers);
  }
  for (const Entry& e : entries) {
    e->active = false;
  }
}

} // namespace cef_engine
