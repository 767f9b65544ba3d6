// What a window reports to its listeners and, with its label, to the application.
//
// Notices are plain values that may be copied: a copy of `CloseRequested` holds one more sender
// of the same reply channel (so the channel stays open while any copy lives), and a copy of a
// drag notice its own list of paths.
#pragma once

#include "wendra/units.h"
#include "wendra/window_values.h"

#include "lib/channel.h"

#include <filesystem>
#include <functional>
#include <variant>
#include <vector>

namespace wendra {

using sigmo::ReplySender;

struct DragDrop {
  struct Enter {
    std::vector<std::filesystem::path> paths;
    PhysicalPosition position;
    friend bool operator==(const Enter&, const Enter&) = default;
  };
  struct Over {
    PhysicalPosition position;
    friend bool operator==(const Over&, const Over&) = default;
  };
  struct Drop {
    std::vector<std::filesystem::path> paths;
    PhysicalPosition position;
    friend bool operator==(const Drop&, const Drop&) = default;
  };
  struct Leave {
    friend bool operator==(const Leave&, const Leave&) = default;
  };

  std::variant<Enter, Over, Drop, Leave> event;
  friend bool operator==(const DragDrop&, const DragDrop&) = default;
};

struct WindowNotice {
  struct Move {
    PhysicalPosition position;
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Resize {
    PhysicalSize size;
    friend bool operator==(const Resize&, const Resize&) = default;
  };
  // A listener sends true to keep the window open; only the first value sent is read, right
  // after the listeners were told.
  struct CloseRequested {
    ReplySender<bool> reply;
    friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
  };
  struct Destroyed {
    friend bool operator==(const Destroyed&, const Destroyed&) = default;
  };
  struct Focus {
    bool gained = false;
    friend bool operator==(const Focus&, const Focus&) = default;
  };
  struct ScaleFactorChanged {
    double scale = 1.0;
    PhysicalSize inner_size;
    friend bool operator==(const ScaleFactorChanged&, const ScaleFactorChanged&) = default;
  };
  struct ThemeChanged {
    WindowTheme theme = WindowTheme::Light;
    friend bool operator==(const ThemeChanged&, const ThemeChanged&) = default;
  };

  std::variant<Move, Resize, CloseRequested, Destroyed, Focus, ScaleFactorChanged, DragDrop,
               ThemeChanged>
      kind;

  friend bool operator==(const WindowNotice&, const WindowNotice&) = default;
};

// What a web view reports to its listeners: nothing yet; the runtime stores these listeners and
// never calls them.
struct WebviewNotice {
  friend bool operator==(const WebviewNotice&, const WebviewNotice&) = default;
};

// Called on the UI thread with the window's listener lock held: a listener must not register
// another listener on the same window from inside its call.
using WindowNoticeListener = std::function<void(const WindowNotice&)>;
using WebviewNoticeListener = std::function<void(const WebviewNotice&)>;

} // namespace wendra
