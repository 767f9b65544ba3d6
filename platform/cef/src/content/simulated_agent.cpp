/*
 * Answers DevTools method calls for the simulated page's agent and reports a renderer's death to
 * the core. A method answer takes test control's override for that method when there is one;
 * otherwise it takes a built-in answer, and only Inspector.enable, Inspector.disable and
 * Target.getTargetInfo have one. The Inspector flag and the renderer flag live in the page's
 * record in simulated_pages(). They are read and changed only inside with_page, under its lock,
 * and the core is called only after that lock is released.
 */
#include "content/simulated_agent.h"

#include "content/backend_choice.h"
#include "content/simulated_pages.h"
#include "core/control_state.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>

namespace cef_engine {
namespace {

// Runs entirely inside with_page under the pages lock, so it only builds the reply object and
// calls nothing outside. Its single top-level key, "result" or "error", is merged next to the id
// by the caller.
nlohmann::json builtin_dev_tools_answer(const BrowserRef& b, const std::string& method) {
  return simulated_pages().with_page(browser_id(b), [&](SimulatedPage& page) -> nlohmann::json {
    if (method == "Inspector.enable" || method == "Inspector.disable") {
      page.inspector_enabled = method == "Inspector.enable";
      return {{"result", nlohmann::json::object()}};
    }
    if (method == "Target.getTargetInfo") {
      char id[33];
      // The target id depends only on the browser id, so repeated calls for one browser give the
      // same value: 16 hex digits of the product, then 16 of its bitwise complement, which with
      // the terminating NUL fills all 33 bytes of `id`.
      auto mix = static_cast<unsigned long long>(browser_id(b)) * 0x9E3779B97F4A7C15ULL;
      std::snprintf(id, sizeof id, "%016llX%016llX", mix, ~mix);
      return {{"result",
               {{"targetInfo",
                 {{"targetId", id},
                  {"type", "page"},
                  {"title", page.title},
                  {"url", page.url},
                  {"attached", true}}}}}};
    }
    // Any other method gets this error object, so every call still gets a reply carrying its id.
    return {{"error", {{"code", -32601}, {"message", "method not found"}}}};
  });
}

} // namespace

void answer_dev_tools_method(const BrowserRef& b, int id, const std::string& method) {
  nlohmann::json message = {{"id", id}};
  // The override map is copied, so the lookup does not depend on later changes to the settings.
  auto overrides = content_settings().dev_tools_answers;
  if (auto it = overrides.find(method); it != overrides.end()) {
    // Parsing with exceptions off turns a malformed override into a discarded value, which is
    // replaced by an empty object. The reply then stays well formed under "result" or "error", as
    // the override's success flag chooses.
    nlohmann::json value = nlohmann::json::parse(it->second.json, nullptr, false);
    message[it->second.success ? "result" : "error"] =
        value.is_discarded() ? nlohmann::json::object() : value;
  } else {
    message.update(builtin_dev_tools_answer(b, method));
  }
  content_core().dev_tools_message(b, message.dump());
}

void detach_simulated_agent(const BrowserRef& b) {
  simulated_pages().with_page(browser_id(b),
                              [](SimulatedPage& page) { page.inspector_enabled = false; });
}

void report_renderer_death(const BrowserRef& b, cef_termination_status_t status, int code,
                           CrashEventTiming timing) {
  RendererDeath death{status, code, false, timing == CrashEventTiming::Before};
  // Exchanging the flag turns the Inspector domain off as part of the death. The crash event is
  // sent only when the domain was on and the timing is not None. Clearing renderer_live makes the
  // page's next loaded document start a renderer again.
  simulated_pages().with_page(browser_id(b), [&](SimulatedPage& page) {
    page.renderer_live = false;
    // The agent's domains die with the renderer.
    death.crash_event =
        std::exchange(page.inspector_enabled, false) && timing != CrashEventTiming::None;
  });
  // The core hears of the death only after the pages lock is released.
  content_core().renderer_died(b, death);
}

} // namespace cef_engine
