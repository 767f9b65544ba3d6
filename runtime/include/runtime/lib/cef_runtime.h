// CefRuntime: what the start-up hands the framework in the browser process: the ends of the
// application-event channel, the dispatch handle and what wakes the idle run loop. Lives on the
// main thread (the UI thread) until `run_event_loop` takes it over.
#pragma once

#include "runtime/lib/app_events.h"
#include "runtime/lib/dispatch_handle.h"
#include "runtime/lib/loop_wake.h"

#include "lib/channel.h"
#include "wendra/run_loop_event.h"

#include <memory>

namespace runtime {

struct CefRuntime {
  EventSender event_sender;
  sigmo::ChannelReceiver<wendra::RunLoopEvent> event_receiver;
  UiDispatchHandle handle;
  std::shared_ptr<LoopWake> loop_wake;
};

} // namespace runtime
