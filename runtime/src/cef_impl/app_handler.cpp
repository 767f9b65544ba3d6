/*
 * Builds the engine's application and browser-process handler tables from the runtime's callbacks
 * and carries the start-up's payload into them. The engine calls the application handler to apply
 * the runtime's switches to each command line, and asks it for a browser-process handler, which is
 * built from the application payload's state, deep-link schemes and loop waker. That handler
 * reports the engine's readiness as an app event, wakes the run loop when the engine schedules
 * pump work, and turns a relaunch of an already running application into an `UrlsOpened` event
 * when its single argument is a URL with a registered scheme.
 */
#include "runtime/cef_impl/app_handler.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/lib/app_events.h"

#include "lib/url.h"

#include <algorithm>

namespace runtime {
namespace {

using wendra::RunLoopEvent;

// ---- application handler ----

void on_before_command_line_processing(cef_app_t* self, const cef_string_t* /*process_type*/,
                                       cef_command_line_t* command_line) noexcept {
  sigmo::EngineCallbackScope scope;
  // The command line arrives with a reference that `line` takes over, so it is given back when
  // this callback returns.
  EngineRef<cef_command_line_t> line = EngineRef<cef_command_line_t>::adopt(command_line);
  apply_command_line_switches(AppHandler::of(self)->payload.switches, line.get());
}

void on_register_custom_schemes(cef_app_t* /*self*/,
                                cef_scheme_registrar_t* /*registrar*/) noexcept {}

cef_browser_process_handler_t* get_browser_process_handler(cef_app_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  // Each call builds a new table from the application payload.
  return make_browser_process_handler(AppHandler::of(self)->payload);
}

// ---- browser-process handler ----

void on_register_custom_preferences(cef_browser_process_handler_t* /*self*/,
                                    cef_preferences_type_t /*type*/,
                                    cef_preference_registrar_t* /*registrar*/) noexcept {}

void on_context_initialized(cef_browser_process_handler_t* self) noexcept {
  sigmo::EngineCallbackScope scope;
  announce_engine_ready(BrowserProcessHandler::of(self)->payload);
}

void on_before_child_process_launch(cef_browser_process_handler_t* /*self*/,
                                    cef_command_line_t* command_line) noexcept {
  // Nothing is added to a child's command line; its reference is only given back.
  engine_release(command_line);
}

int on_already_running_app_relaunch(cef_browser_process_handler_t* self,
                                    cef_command_line_t* command_line,
                                    const cef_string_t* /*current_directory*/) noexcept {
  sigmo::EngineCallbackScope scope;
  EngineRef<cef_command_line_t> line = EngineRef<cef_command_line_t>::adopt(command_line);
  // The answer tells the engine whether the relaunch was handled here.
  return handle_second_instance(BrowserProcessHandler::of(self)->payload, line.get());
}

// The engine asks for loop work (whenever UI work is queued, on the posting thread): wake the
// run loop, which otherwise waits briefly when idle.
void on_schedule_message_pump_work(cef_browser_process_handler_t* self, int64_t delay_ms) noexcept {
  // An empty waker means no wake at all; the delay is passed on in milliseconds as the engine gave
  // it.
  const auto& wake = BrowserProcessHandler::of(self)->payload.loop_wake;
  if (wake) {
    wake->schedule(delay_ms);
  }
}

cef_client_t* get_default_client(cef_browser_process_handler_t* /*self*/) noexcept {
  // Null: the runtime supplies no default client.
  return nullptr;
}

cef_request_context_handler_t*
get_default_request_context_handler(cef_browser_process_handler_t* /*self*/) noexcept {
  return nullptr;
}

void apply_one_switch(const wendra::SwitchEntry& entry, cef_command_line_t* command_line) {
  // The number of leading dashes decides the kind of entry. For example, "--foo" with value "1"
  // becomes switch foo=1, "--bar" without a value becomes switch bar, and "baz" without dashes or
  // value becomes a plain argument. A valued entry is always a switch, dashes or not.
  const std::size_t start = entry.name.find_first_not_of('-');
  if (start == std::string::npos) {
    return; // empty, or dashes only
  }
  const EngineString name(std::string_view(entry.name).substr(start));
  if (entry.value) {
    const EngineString value(*entry.value);
    call_method(command_line, &cef_command_line_t::append_switch_with_value, name.get(),
                value.get());
  } else if (start > 0) {
    call_method(command_line, &cef_command_line_t::append_switch, name.get());
  } else {
    call_method(command_line, &cef_command_line_t::append_argument, name.get());
  }
}

std::vector<std::string> plain_arguments(cef_command_line_t* command_line) {
  // The list is allocated and freed around the engine's fill, so the arguments are copied out by
  // `read_string_list` before the free.
  cef_string_list_t list = cef_string_list_alloc();
  call_method(command_line, &cef_command_line_t::get_arguments, list);
  std::vector<std::string> arguments = read_string_list(list);
  cef_string_list_free(list);
  return arguments;
}

} // namespace

cef_app_t* make_app_handler(AppHandlerPayload payload) {
  cef_app_t slots{};
  slots.on_before_command_line_processing = &on_before_command_line_processing;
  slots.on_register_custom_schemes = &on_register_custom_schemes;
  slots.get_resource_bundle_handler =
      &default_return_zero<cef_resource_bundle_handler_t*, cef_app_t*>;
  slots.get_browser_process_handler = &get_browser_process_handler;
  slots.get_render_process_handler =
      &default_return_zero<cef_render_process_handler_t*, cef_app_t*>;
  return make_handler(slots, std::move(payload));
}

cef_browser_process_handler_t* make_browser_process_handler(const AppHandlerPayload& app) {
  cef_browser_process_handler_t slots{};
  slots.on_register_custom_preferences = &on_register_custom_preferences;
  slots.on_context_initialized = &on_context_initialized;
  slots.on_before_child_process_launch = &on_before_child_process_launch;
  slots.on_already_running_app_relaunch = &on_already_running_app_relaunch;
  slots.on_schedule_message_pump_work = &on_schedule_message_pump_work;
  slots.get_default_client = &get_default_client;
  slots.get_default_request_context_handler = &get_default_request_context_handler;
  return make_handler(
      slots, BrowserProcessHandlerPayload{app.state, app.deep_link_schemes, app.loop_wake});
}

void apply_command_line_switches(const std::vector<wendra::SwitchEntry>& switches,
                                 cef_command_line_t* command_line) {
  // Without a command line, no switch is applied.
  if (command_line == nullptr) {
    return;
  }
  for (const wendra::SwitchEntry& entry : switches) {
    apply_one_switch(entry, command_line);
  }
}

void announce_engine_ready(const BrowserProcessHandlerPayload& payload) {
  deliver_app_event(payload.state, RunLoopEvent{RunLoopEvent::EngineReady{}});
}

int handle_second_instance(const BrowserProcessHandlerPayload& payload,
                           cef_command_line_t* command_line) {
  if (command_line == nullptr) {
    // 0 reports the relaunch as not handled.
    return 0;
  }
  std::vector<std::string> arguments = plain_arguments(command_line);
  if (arguments.size() != 1) {
    return 1;
  }
  auto url = sigmo::Url::parse(arguments.front());
  if (!url.ok()) {
    return 1;
  }
  const auto& schemes = payload.deep_link_schemes;
  // The scheme must equal a listed one exactly.
  if (std::find(schemes.begin(), schemes.end(), url->scheme()) == schemes.end()) {
    return 1;
  }
  deliver_app_event(payload.state,
                    RunLoopEvent{RunLoopEvent::UrlsOpened{{std::move(url).value()}}});
  return 1;
}

} // namespace runtime
