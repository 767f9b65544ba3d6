// Test control's engine-driven handler events. For tests only.
#pragma once

#include "cef_sim/api.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cef_sim {

// Events the engine raises on a browser's handlers and the simulation never does on its own:
// each runs as a posted UI task until the browser has closed (pump after calling it), asks the
// client for its handler afresh, and hands the slot's answer, if it has one, to `on_answer` on
// the UI thread. Display handler:
CEF_SIM_API void console_message(cef_browser_t* browser, cef_log_severity_t level,
                                 const std::string& message, const std::string& source, int line,
                                 std::function<void(int)> on_answer = {});
CEF_SIM_API void fullscreen_change(cef_browser_t* browser, bool fullscreen);
CEF_SIM_API void status_message(cef_browser_t* browser, const std::string& text);
// The text is an engine string the runtime may change or clear.
CEF_SIM_API void tooltip(cef_browser_t* browser, const std::string& text,
                         std::function<void(int)> on_answer = {});
// The native cursor handle is null (there is none in the simulation).
CEF_SIM_API void cursor_change(cef_browser_t* browser, int cursor_type,
                               std::function<void(int)> on_answer = {});
CEF_SIM_API void auto_resize(cef_browser_t* browser, cef_size_t size,
                             std::function<void(int)> on_answer = {});
CEF_SIM_API void contents_bounds_change(cef_browser_t* browser, cef_rect_t bounds,
                                        std::function<void(int)> on_answer = {});
// Request handler, for the main frame:
CEF_SIM_API void open_url_from_tab(cef_browser_t* browser, const std::string& url,
                                   cef_window_open_disposition_t disposition, bool user_gesture,
                                   std::function<void(int)> on_answer = {});
CEF_SIM_API void renderer_responsive(cef_browser_t* browser);

// Events whose slot gets a callback. `on_answer` runs on the UI thread once the slot has
// answered and the callback has ended: answered (`cont`, `cancel`) or let go of unanswered
// (`released`; a methodless callback's only way to end). A callback the runtime never lets go
// of never ends, and the ledger shows it at cef_shutdown. Without the handler nothing is
// asked and nothing is heard.
struct CallbackAnswer {
  int slot = 0;         // what the slot answered
  std::string callback; // "cont", "cancel" or "released"
  bool operator==(const CallbackAnswer&) const = default;
};
using OnCallbackAnswer = std::function<void(CallbackAnswer)>;

// Request handler: a server or proxy asks for credentials (`get_auth_credentials`).
struct AuthChallenge {
  std::string origin_url = "http://wendra.localhost/";
  bool proxy = false;
  std::string host = "wendra.localhost";
  int port = 80;
  std::string realm = "wendra";
  std::string scheme = "basic";
};
CEF_SIM_API void auth_challenge(cef_browser_t* browser, AuthChallenge challenge,
                                OnCallbackAnswer on_answer = {});
// `on_certificate_error`, with an SSL info object and a `cef_callback_t`.
CEF_SIM_API void certificate_error(cef_browser_t* browser, cef_errorcode_t error,
                                   const std::string& url, OnCallbackAnswer on_answer = {});
// `on_select_client_certificate`, offering `certificates` new certificate objects.
CEF_SIM_API void select_client_certificate(cef_browser_t* browser, bool proxy,
                                           const std::string& host, int port,
                                           std::size_t certificates,
                                           OnCallbackAnswer on_answer = {});
CEF_SIM_API void renderer_unresponsive(cef_browser_t* browser, OnCallbackAnswer on_answer = {});

// Context menu handler, for the main frame: the quick menu of a text selection or an editable
// field. `run_quick_menu` answering 1 means the runtime shows it, and its letting go of the
// callback dismisses it (`on_quick_menu_dismissed`); answering 0 leaves the engine's own quick
// menu showing, on which `quick_menu_command` chooses an entry (`on_quick_menu_command`, the
// slot's answer to `on_answer`, then `on_quick_menu_dismissed`).
CEF_SIM_API void quick_menu(cef_browser_t* browser, cef_point_t location, cef_size_t size,
                            int edit_state_flags, OnCallbackAnswer on_answer = {});
CEF_SIM_API void quick_menu_command(cef_browser_t* browser, int command_id,
                                    std::uint32_t event_flags,
                                    std::function<void(int)> on_answer = {});

// Window delegate: the user pressed an accelerator registered for `command_id` (posted, while
// the window is open; logged as a user action).
CEF_SIM_API void accelerator(cef_window_t* window, int command_id,
                             std::function<void(int)> on_answer = {});

} // namespace cef_sim
