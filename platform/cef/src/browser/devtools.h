// DevTools observers and method calls of one browser, and its renderer's life (UI thread).
#pragma once

#include "browser/content_backend.h"

namespace cef_engine {

cef_registration_t* add_dev_tools_observer(const BrowserRef& browser,
                                           cef_dev_tools_message_observer_t* observer);
int execute_dev_tools_method(const BrowserRef& browser, int id, const std::string& method);
// A protocol message for the browser's observers: a method result (delivered as test control
// says: posted, inside the call, or never) or an event (delivered now).
void deliver_dev_tools_message(const BrowserRef& browser, const std::string& json);
void detach_dev_tools(const BrowserRef& browser);
// The renderer died (UI thread): its requests cancelled, then on_render_process_terminated and
// the Inspector's crash event, in the order the backend saw them.
void handle_renderer_death(const BrowserRef& browser, RendererDeath death);
void announce_render_view_ready(const BrowserRef& browser);
// The browser closed: no observer hears of it again.
void drop_dev_tools_observers(BrowserState& browser);

} // namespace cef_engine
