// The event log of a whole-process run (CEF_SIM_EVENT_LOG=<path>): one JSON object per line
// for each window, browser, navigation, load, served response, executed script and user event.
//
// Any thread. Lines are appended (O_APPEND) and flushed one by one, so a process that dies
// leaves every line it wrote. One mutex guards the file and the observer list; observers run
// after it is released.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace cef_engine {

using EventFields = nlohmann::ordered_json;

// Opens the log named by CEF_SIM_EVENT_LOG, if set (cef_initialize); closes it (cef_shutdown).
void open_event_log_from_environment();
void close_event_log();

// True when an event would go anywhere: callers skip building their fields otherwise.
bool event_log_wanted();
// Writes {"seq", "ms", "event", ...fields} and hands it to every observer.
void log_event(const std::string& event, EventFields fields = EventFields::object());

// An observer sees every event after it is written, on the thread that logged it; it must only
// post or signal. The token keeps it registered.
using EventObserver = std::function<void(const EventFields&)>;
std::shared_ptr<void> observe_events(EventObserver observer);

} // namespace cef_engine
