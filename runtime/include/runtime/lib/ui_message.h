// The message carried to the UI thread and run there by `dispatch_ui_message`.
//
// A message has one owner at a time and moves between threads whole; destroying it destroys
// what it carries (a reply sender inside is released, so the asking thread learns that no
// answer comes; an owned callable is released uncalled). The window and web-view messages join
// this variant with the window code.
#pragma once

#include "runtime/lib/unique_task.h"

#include "wendra/run_loop_event.h"

#include <cstdint>
#include <variant>

namespace runtime {

struct UiMessage {
  struct RunClosure {
    UniqueTask callable;
  };
  // Asks the application whether to exit; the code goes with the question.
  struct ExitRequest {
    std::int32_t code = 0;
  };
  // The framework's own value, handed back to it as `UserPayload`.
  struct AppEvent {
    wendra::UserEvent value;
  };
  // The remains of a posted message that was already taken out to run.
  struct Taken {};

  std::variant<RunClosure, ExitRequest, AppEvent, Taken> kind;
};

} // namespace runtime
