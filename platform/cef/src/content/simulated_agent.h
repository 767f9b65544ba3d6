// The simulated page's DevTools agent: its answers to methods (test control's overrides first),
// its Inspector domain, and a renderer's death as the agent reports it. Any thread.
#pragma once

#include "browser/content_backend.h"

#include <string>

namespace cef_engine {

// When a renderer's death sends Inspector.targetCrashed, relative to the request handler's call.
enum class CrashEventTiming { After, Before, None };

// The reply to method call `id`, handed to the core as the agent's message.
void answer_dev_tools_method(const BrowserRef& browser, int id, const std::string& method);
// The agent's client went: the Inspector domain is off.
void detach_simulated_agent(const BrowserRef& browser);
// The page's renderer died: its death, with the crash event when the Inspector domain was on
// (and `timing` is not None), goes to the core.
void report_renderer_death(const BrowserRef& browser, cef_termination_status_t status, int code,
                           CrashEventTiming timing);

} // namespace cef_engine
