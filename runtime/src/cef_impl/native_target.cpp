#include "runtime/cef_impl/native_target.h"

#include "runtime/cef_impl/dev_tools_observer.h"
#include "runtime/cef_impl/diagnostic_line.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/lib/thread_identity.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace runtime {
namespace {

using TargetId = std::optional<std::string>;

std::int32_t identifier_of(cef_browser_t* browser) {
  return call_method(browser, &cef_browser_t::get_identifier);
}

// "targetInfo"."targetId" of a successful answer; none for a failed, empty or other answer.
TargetId extract_target_id(int success, const void* result, std::size_t result_size) {
  if (success != 1 || result == nullptr || result_size == 0) {
    return std::nullopt;
  }
  const auto* begin = static_cast<const char*>(result);
  nlohmann::json answer = nlohmann::json::parse(begin, begin + result_size, nullptr, false);
  if (!answer.is_object()) {
    return std::nullopt;
  }
  auto info = answer.find("targetInfo");
  if (info == answer.end() || !info->is_object()) {
    return std::nullopt;
  }
  auto id = info->find("targetId");
  if (id == info->end() || !id->is_string()) {
    return std::nullopt;
  }
  return id->get<std::string>();
}

struct NativeTargetObserverData {
  SharedNativeTargetState state;
  std::int32_t browser_id = 0;
};

bool is_observed(const NativeTargetObserverData& data, cef_browser_t* browser) {
  return browser != nullptr && identifier_of(browser) == data.browser_id;
}

// An answer to a lookup's "Target.getTargetInfo" from the observed browser: buffered while the
// request is still being sent, adopted when it is the one waited for, else ignored.
void handle_native_target_result(const NativeTargetObserverData& data, cef_browser_t* browser,
                                 int message_id, int success, const void* result,
                                 std::size_t result_size) {
  if (!is_observed(data, browser)) {
    return;
  }
  (void)data.state.with_lock_unless_poisoned([&](NativeTargetState& s) {
    const char* phase = nullptr;
    if (s.in_flight) {
      phase = "submitting";
    } else if (s.pending_message_id == message_id) {
      phase = "pending";
    } else {
      return; // not an answer this lookup waits for
    }
    write_diagnostic_line("native target response: browser_id=" + std::to_string(data.browser_id) +
                          " message_id=" + std::to_string(message_id) +
                          " success=" + std::to_string(success) + " phase=" + phase);
    TargetId target = extract_target_id(success, result, result_size);
    if (s.in_flight) {
      s.responses.emplace_back(message_id, std::move(target));
      return;
    }
    s.pending_message_id.reset();
    s.resolved = true;
    s.target_id = std::move(target);
  });
}

// The observed browser's DevTools agent went away: the answer awaited will not come, so the next
// request asks again.
void handle_native_target_detached(const NativeTargetObserverData& data, cef_browser_t* browser) {
  if (!is_observed(data, browser)) {
    return;
  }
  (void)data.state.with_lock_unless_poisoned([](NativeTargetState& s) {
    if (!s.resolved) {
      s.pending_message_id.reset();
    }
  });
}

// The DevTools observer kind (dev_tools_observer.h) of a target lookup.
struct NativeTargetObserver {
  using Payload = NativeTargetObserverData;

  static void on_method_result(const Payload& data, cef_browser_t* browser, int message_id,
                               int success, const void* result, std::size_t result_size) {
    handle_native_target_result(data, browser, message_id, success, result, result_size);
  }

  static void on_event(const Payload&, cef_browser_t*, const cef_string_t*) {}

  static void on_agent_detached(const Payload& data, cef_browser_t* browser) {
    handle_native_target_detached(data, browser);
  }
};

// Marks a request as being sent, unless one is known, waited for or under way: then the known
// id (none included) is the answer and nothing is sent.
std::optional<TargetId> begin_request(NativeTargetState& s) {
  if (s.resolved || s.in_flight || s.pending_message_id.has_value()) {
    return s.target_id;
  }
  s.in_flight = true;
  s.responses.clear();
  return std::nullopt;
}

// Records the sent request's message id (0: refused, back to idle) and adopts its answer when it
// already arrived during the send; other buffered answers are dropped.
TargetId finish_request(NativeTargetState& s, std::int32_t message_id) {
  s.in_flight = false;
  s.pending_message_id.reset();
  if (message_id != 0) {
    s.pending_message_id = message_id;
    for (auto& [id, target] : s.responses) {
      if (id == message_id) {
        s.pending_message_id.reset();
        s.resolved = true;
        s.target_id = std::move(target);
        break;
      }
    }
  }
  s.responses.clear();
  return s.target_id;
}

} // namespace

cef_dev_tools_message_observer_t* make_native_target_observer(SharedNativeTargetState state,
                                                              std::int32_t browser_id) {
  return make_dev_tools_observer<NativeTargetObserver>(
      NativeTargetObserverData{std::move(state), browser_id});
}

std::optional<std::string> native_target_id(const WebviewEntry& webview) {
  assert_ui_thread();
  EngineRef<cef_browser_t> browser = webview.browser();
  if (!browser || call_method(browser.get(), &cef_browser_t::is_valid) == 0) {
    return std::nullopt;
  }
  return webview.native_target_cell.with_write([&](std::optional<NativeTargetLink>& link) {
    if (link.has_value() && link->browser_id != identifier_of(browser.get())) {
      link.reset(); // a new browser behind the web view: its old lookup ends
    }
    if (!link.has_value()) {
      link = start_native_target_lookup(browser.get());
      if (!link.has_value()) {
        return TargetId{};
      }
    }
    return query_native_target_id(*link, browser.get());
  });
}

std::optional<NativeTargetLink> start_native_target_lookup(cef_browser_t* browser) {
  auto host = EngineRef<cef_browser_host_t>::adopt(call_method(browser, &cef_browser_t::get_host));
  if (!host) {
    return std::nullopt;
  }
  const std::int32_t id = identifier_of(browser);
  SharedNativeTargetState state(NativeTargetState{});
  auto observer =
      EngineRef<cef_dev_tools_message_observer_t>::adopt(make_native_target_observer(state, id));
  auto registration = EngineRef<cef_registration_t>::adopt(
      call_method(host.get(), &cef_browser_host_t::add_dev_tools_message_observer,
                  observer.reference_for_engine()));
  if (!registration) {
    return std::nullopt;
  }
  return NativeTargetLink{std::move(state), std::move(registration), id};
}

std::optional<std::string> query_native_target_id(const NativeTargetLink& link,
                                                  cef_browser_t* browser) {
  if (identifier_of(browser) != link.browser_id ||
      call_method(browser, &cef_browser_t::is_valid) == 0) {
    return std::nullopt;
  }
  auto host = EngineRef<cef_browser_host_t>::adopt(call_method(browser, &cef_browser_t::get_host));
  if (!host) {
    return std::nullopt;
  }
  auto known = link.state.with_lock_unless_poisoned(begin_request);
  if (!known.ok()) {
    return std::nullopt;
  }
  if (known.value().has_value()) {
    return *known.value();
  }
  const EngineString method("Target.getTargetInfo");
  // Message id 0: the engine picks one and answers it, or 0 when it refuses.
  const std::int32_t message_id = call_method(
      host.get(), &cef_browser_host_t::execute_dev_tools_method, 0, method.get(), nullptr);
  write_diagnostic_line(
      "native target request submitted: browser_id=" + std::to_string(link.browser_id) +
      " message_id=" + std::to_string(message_id));
  auto answer = link.state.with_lock_unless_poisoned(
      [message_id](NativeTargetState& s) { return finish_request(s, message_id); });
  if (!answer.ok()) {
    return std::nullopt;
  }
  return std::move(answer).value();
}

} // namespace runtime
