// The two process-level handler objects the runtime gives the engine: the application handler
// (`AppHandler`, a `cef_app_t`), which adds the runtime's switches to the command line in every
// process and supplies the browser-process handler, and that browser-process handler
// (`BrowserProcessHandler`, a `cef_browser_process_handler_t`), which tells the framework when
// the engine is ready, turns a second start naming one deep link into `UrlsOpened`, and wakes the
// run loop when the engine schedules its work.
//
// Both are handler-object blocks; their payloads are fixed when built (the application handler
// by the start-up on the main thread, a browser-process handler on whichever thread the engine
// asks for one) and only read after, on the engine's threads that call their slots: no lock.
// What they change lives in the shared state's cells and in the loop's wake, each with its own.
#pragma once

#include "runtime/cef_impl/handler_object.h"
#include "runtime/lib/loop_wake.h"
#include "runtime/lib/shared_state.h"

#include "cef_api/cef_api.h"
#include "wendra/start_args.h"

#include <memory>
#include <string>
#include <vector>

namespace runtime {

struct AppHandlerPayload {
  SharedRuntimeState state;
  std::vector<std::string> custom_protocols; // no slot reads them
  std::vector<std::string> deep_link_schemes;
  std::vector<wendra::SwitchEntry> switches;
  std::shared_ptr<LoopWake> loop_wake;
};

struct BrowserProcessHandlerPayload {
  SharedRuntimeState state;
  std::vector<std::string> deep_link_schemes;
  std::shared_ptr<LoopWake> loop_wake;
};

using AppHandler = HandlerBlock<cef_app_t, AppHandlerPayload>;
using BrowserProcessHandler =
    HandlerBlock<cef_browser_process_handler_t, BrowserProcessHandlerPayload>;

// Each answers a new object with its one reference, which belongs to the receiver.
cef_app_t* make_app_handler(AppHandlerPayload payload);
cef_browser_process_handler_t* make_browser_process_handler(const AppHandlerPayload& app);

// Adds the switches to the command line: a value gives a switch with that value; no value gives
// a switch when the name had a leading dash, else a plain argument. Leading dashes are
// stripped; a name of dashes only adds nothing. Nothing happens without a command line.
void apply_command_line_switches(const std::vector<wendra::SwitchEntry>& switches,
                                 cef_command_line_t* command_line);

// The engine's context is ready: `EngineReady` goes to the application-event callback.
void announce_engine_ready(const BrowserProcessHandlerPayload& payload);

// A second start of the application: `UrlsOpened` when its one plain argument is an absolute
// URL of a configured deep-link scheme. Answers 1 (handled) for any command line, 0 for none.
int handle_second_instance(const BrowserProcessHandlerPayload& payload,
                           cef_command_line_t* command_line);

} // namespace runtime
