/*
 * Builds a load handler that reports the main frame's load start and load finish, with its parsed
 * URL, to a shared observer. After a load ends with a 2xx status, it runs the init scripts in any
 * frame not served by the web view's custom protocol. LoadPayload holds the hosts, scheme, scripts
 * and observer that the callbacks read through LoadHandler::of(self). The loading-state and
 * load-error slots only release the references they receive.
 */
#include "runtime/cef_impl/load_handler.h"

#include "runtime/cef_impl/app_url.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"

#include "lib/url.h"

#include <optional>
#include <utility>

namespace runtime {
namespace {

struct LoadPayload {
  std::vector<std::string> custom_hosts;
  std::string custom_scheme;
  ScriptList init_scripts;
  SharedLoadObserver load_observer;
};

using LoadHandler = HandlerBlock<cef_load_handler_t, LoadPayload>;

const LoadPayload& payload(cef_load_handler_t* self) {
  return LoadHandler::of(self)->payload;
}

bool is_main_frame(cef_frame_t* frame) {
  // The engine reports the main frame as 1, so any other value counts as a subframe.
  return call_method(frame, &cef_frame_t::is_main) == 1;
}

// The frame's URL, parsed; none when it does not parse.
std::optional<sigmo::Url> frame_url(cef_frame_t* frame) {
  // The userfree URL is freed inside take_userfree_string; an unconvertible URL reads as empty
  // before parsing.
  auto url = sigmo::Url::parse(take_userfree_string(call_method(frame, &cef_frame_t::get_url)));
  if (!url.ok()) {
    return std::nullopt;
  }
  return std::move(url).value();
}

void tell_observer(const LoadPayload& p, cef_frame_t* frame, wendra::LoadPhase phase) {
  // Subframe loads, and loads with no observer, are never reported.
  if (!p.load_observer || !is_main_frame(frame)) {
    return;
  }
  if (std::optional<sigmo::Url> url = frame_url(frame)) {
    (*p.load_observer)(std::move(*url), phase);
  }
}

// A page of the web view's own custom protocols: served with the scripts already in it.
bool served_by_custom_protocol(const LoadPayload& p, const sigmo::Url& url) {
  // Both parts must match: the right scheme on a host outside custom_hosts does not count.
  return url.scheme() == p.custom_scheme && url_in_list(p.custom_hosts, url);
}

void run_init_scripts(const LoadPayload& p, cef_frame_t* frame) {
  std::optional<sigmo::Url> url = frame_url(frame);
  if (!url || served_by_custom_protocol(p, *url)) {
    return;
  }
  const bool main_frame = is_main_frame(frame);
  const EngineString script_url(url->scheme() + "://__wendra_init_script__");
  // Scripts run in list order, each as its own execute call.
  for (const ScriptWithHash& script : *p.init_scripts) {
    // Scripts marked main_frame_only are skipped in subframes.
    if (main_frame || !script.main_frame_only) {
      const EngineString code(script.script);
      // The trailing 0 is the start line passed to the engine with the script.
      call_method(frame, &cef_frame_t::execute_java_script, code.get(), script_url.get(), 0);
    }
  }
}

void on_loading_state_change(cef_load_handler_t* /*self*/, cef_browser_t* browser,
                             int /*is_loading*/, int /*can_go_back*/,
                             int /*can_go_forward*/) noexcept {
  engine_release(browser);
}

void on_load_start(cef_load_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                   cef_transition_type_t /*transition_type*/) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned_browser = EngineRef<cef_browser_t>::adopt(browser);
  auto owned_frame = EngineRef<cef_frame_t>::adopt(frame);
  if (owned_frame) {
    tell_observer(payload(self), owned_frame.get(), wendra::LoadPhase::Started);
  }
}

void on_load_end(cef_load_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                 int http_status_code) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned_browser = EngineRef<cef_browser_t>::adopt(browser);
  auto owned_frame = EngineRef<cef_frame_t>::adopt(frame);
  // A null frame leaves nothing to report or inject into, while the browser reference is still
  // released by its owner.
  if (!owned_frame) {
    return;
  }
  const LoadPayload& p = payload(self);
  tell_observer(p, owned_frame.get(), wendra::LoadPhase::Finished);
  // Only 200 through 299 inclusive trigger scripts: 404 or 0 runs none, while the observer still
  // hears Finished.
  if (http_status_code >= 200 && http_status_code <= 299) {
    run_init_scripts(p, owned_frame.get());
  }
}

void on_load_error(cef_load_handler_t* /*self*/, cef_browser_t* browser, cef_frame_t* frame,
                   cef_errorcode_t /*error_code*/, const cef_string_t* /*error_text*/,
                   const cef_string_t* /*failed_url*/) noexcept {
  // Neither reference is used, so both are released at once.
  engine_release(frame);
  engine_release(browser);
}

} // namespace

cef_load_handler_t* make_load_handler_object(ScriptList init_scripts,
                                             SharedLoadObserver load_observer,
                                             std::vector<std::string> custom_hosts,
                                             std::string custom_scheme) {
  cef_load_handler_t slots{};
  slots.on_loading_state_change = &on_loading_state_change;
  slots.on_load_start = &on_load_start;
  slots.on_load_end = &on_load_end;
  slots.on_load_error = &on_load_error;
  return make_handler(slots, LoadPayload{std::move(custom_hosts), std::move(custom_scheme),
                                         std::move(init_scripts), std::move(load_observer)});
}

} // namespace runtime
