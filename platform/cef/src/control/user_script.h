// The scripted user of a whole-process run (CEF_SIM_SCRIPT=<path>): a JSON list of steps run
// in order on a thread of its own, from cef_initialize until the script ends or cef_shutdown.
//
//   {"step": "wait_load", "url": "http://*/index.html", "timeout_ms": 5000}
//   {"step": "fetch", "browser": 1, "url": "...", "method": "GET", "headers": [["A", "b"]],
//    "body": "...", "timeout_ms": 5000}            answer logged as "fetch_result"
//   {"step": "key", "browser": 1, "key_code": 123, "modifiers": 0, "char": 0}
//   {"step": "close_window", "window": 0}           index in creation order, or
//   {"step": "close_window", "browser": 2}          a native top-level browser's window
//   {"step": "pause", "ms": 100}
//   {"step": "wait_event", "event": "relaunch", "timeout_ms": 5000}
//   {"step": "navigate", "browser": 1, "url": "file:///dropped.png"}   as the page would
//   {"step": "move_window", "browser": 1, "x": 40, "y": 60}    the user drags the browser's
//   {"step": "resize_window", "browser": 1, "width": 640, "height": 480}    window
//
// A `url` pattern matches the whole URL; `*` stands for any run of characters. `wait_load`
// takes the first matching load end the script has not used yet, so a load that ended before
// the step still counts; `wait_event` likewise takes the first unused logged event of that name.
// A step that fails or times out ends the script ("script_failed").
#pragma once

#include "lib/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cef_engine {

struct ScriptStep {
  enum class Kind {
    WaitLoad,
    Fetch,
    Key,
    CloseWindow,
    Pause,
    WaitEvent,
    Navigate,
    MoveWindow,
    ResizeWindow
  };
  Kind kind = Kind::Pause;
  std::string url; // WaitLoad: the pattern; Fetch, Navigate: the URL
  int timeout_ms = 5000;
  int browser = 0;
  int window = -1;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int key_code = 0;
  std::uint32_t modifiers = 0;
  char16_t character = 0;
  int pause_ms = 0;
  std::string event; // WaitEvent: the event's name
  int x = 0;         // MoveWindow: the window's new origin, and
  int y = 0;
  int width = 0; // ResizeWindow: its new size
  int height = 0;
};

sigmo::Result<std::vector<ScriptStep>, std::string> parse_script(std::string_view text);
bool url_matches(std::string_view pattern, std::string_view url);

// Starts the script CEF_SIM_SCRIPT names, if set (end of cef_initialize). A script that
// cannot be read or parsed is logged as "script_failed" and nothing runs.
void start_script_from_environment();
// Stops the script and joins its thread (start of cef_shutdown, UI thread).
void stop_script();

} // namespace cef_engine
