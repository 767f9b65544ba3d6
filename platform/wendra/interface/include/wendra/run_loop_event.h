// What the runtime reports to the framework through the application-event callback, and the
// framework's handler of those events.
#pragma once

#include "wendra/window_notice.h"

#include "lib/channel.h"
#include "lib/result.h"
#include "lib/url.h"

#include <nlohmann/json.hpp>

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wendra {

using sigmo::ReplySender;
using sigmo::Unit;
using sigmo::Url;

// The framework's own event value, carried through the runtime without being looked at.
using UserEvent = std::any;

// An owned, moved value: whoever receives one takes over what it carries (a reply sender, a
// notice, a user value). The variant's index is the event's tag; the order is fixed.
struct RunLoopEvent {
  // Ends the run loop.
  struct Exit {};
  // The application may keep running by sending one value on `reply` before its handler
  // returns. `code` is absent when the last window is gone.
  struct ExitAsked {
    std::optional<std::int32_t> code;
    ReplySender<Unit> reply;
  };
  struct WindowEvent {
    std::string label;
    WindowNotice notice;
  };
  // The framework's own; the runtime never sends it.
  struct Reserved3 {
    std::string text;
    nlohmann::json value;
  };
  struct EngineReady {};
  // The framework's own; the runtime never sends it.
  struct Reserved5 {};
  // After every pass of engine work that found no queued event.
  struct LoopIdle {};
  struct UrlsOpened {
    std::vector<Url> urls;
  };
  struct UserPayload {
    UserEvent value;
  };

  std::variant<Exit, ExitAsked, WindowEvent, Reserved3, EngineReady, Reserved5, LoopIdle,
               UrlsOpened, UserPayload>
      kind;

  std::size_t tag() const { return kind.index(); }
};

// The framework's event handler. Called on the UI thread, never twice at once and never from
// inside itself: events raised while it runs wait for the run loop.
using RunLoopHandler = std::function<void(RunLoopEvent)>;

} // namespace wendra
