// The application-event road: the channel that holds events for the run loop, the two callables
// the callback cell holds over the process's life, and the exit handshake.
//
// Before the run loop starts the callback cell holds `forward_event_to_channel`, which queues
// every event. From then on it holds `deliver_or_queue`, which hands an event to the framework's
// handler at once when that handler is free and queues it otherwise, so the handler never runs
// twice at once nor from inside itself. `Exit` is always queued: its arrival ends the loop.
#pragma once

#include "runtime/lib/loop_wake.h"
#include "runtime/lib/shared_state.h"

#include "lib/channel.h"
#include "wendra/run_loop_event.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace runtime {

// A sending end of the application-event channel that also wakes the idle run loop. Copies
// are further senders; any thread.
class EventSender {
public:
  EventSender(sigmo::ChannelSender<wendra::RunLoopEvent> sender, std::shared_ptr<LoopWake> wake)
      : sender_(std::move(sender)), wake_(std::move(wake)) {}

  // False, the event destroyed, when the receiving end is gone.
  bool send(wendra::RunLoopEvent event) const;

private:
  sigmo::ChannelSender<wendra::RunLoopEvent> sender_;
  std::shared_ptr<LoopWake> wake_;
};

// The start-up's callback: queues every event. A failed send is fatal.
AppEventCallback forward_event_to_channel(EventSender sender);

// The run loop's callback. Holds one sending end and one share of the framework's handler cell.
// Lives in the `app_event_callback` cell and is called on the UI thread under that cell's read
// access; it takes the handler cell only by a write attempt, and the framework's handler runs
// under that write access, so a delivery never waits for the handler.
AppEventCallback deliver_or_queue(EventSender sender,
                                  ThreadSafeCell<wendra::RunLoopHandler> handler);

// Asks the application whether to exit (`ExitAsked` with the code, if any) and, unless its
// answer arrived at once, queues `Exit`. UI thread.
void run_exit_handshake(const SharedRuntimeState& state, std::optional<std::int32_t> code);

} // namespace runtime
