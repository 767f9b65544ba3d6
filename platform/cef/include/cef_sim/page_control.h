// Test control of input and page events. For tests only.
//
// Each event runs as a posted UI task (pump after calling it); what came of it is recorded in
// `outcomes()`.
#pragma once

#include "cef_sim/api.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cef_sim {

// Where downloads go without a path of their own (default: a temporary folder of the engine's).
CEF_SIM_API void set_download_folder(std::string path);
// The answer to a permission prompt the runtime leaves to the engine (default DENY).
CEF_SIM_API void set_default_permission_result(cef_permission_request_result_t result);
// On: each renderer start launches the browser sub-process (also CEF_SIM_LAUNCH_SUBPROCESSES=1).
CEF_SIM_API void set_launch_subprocesses(bool on);
// The next approved popup fails to be created (on_before_popup_aborted).
CEF_SIM_API void abort_next_popup();

// One key event; `key_press` sends a raw key-down, the character (when not 0) and a key-up.
CEF_SIM_API void key(cef_browser_t* browser, cef_key_event_t event);
CEF_SIM_API void key_press(cef_browser_t* browser, int windows_key_code, std::uint32_t modifiers,
                           char16_t character = 0);
// A right click opens the context menu; an entry of a menu the engine shows can be chosen.
CEF_SIM_API void right_click(cef_browser_t* browser, int x, int y);
CEF_SIM_API void choose_menu_entry(cef_browser_t* browser, int command_id);
CEF_SIM_API void dismiss_menu(cef_browser_t* browser);
// A page asks for permissions; answers the prompt's id (from 1).
CEF_SIM_API std::uint64_t permission_prompt(cef_browser_t* browser, std::string origin,
                                            std::uint32_t permissions);
CEF_SIM_API void dismiss_prompt(cef_browser_t* browser, std::uint64_t prompt_id);
CEF_SIM_API void media_request(cef_browser_t* browser, std::string origin,
                               std::uint32_t permissions);

enum class DownloadEnd { Complete, Interrupted, Cancelled };
struct DownloadOptions {
  DownloadEnd end = DownloadEnd::Complete;
};
CEF_SIM_API void download(cef_browser_t* browser, std::string url, std::string suggested_name,
                          DownloadOptions options = {});

struct PopupSpec {
  std::string target_url;
  std::string frame_name;
  cef_window_open_disposition_t disposition = CEF_WOD_NEW_POPUP;
  bool user_gesture = true;
  cef_popup_features_t features{};
};
CEF_SIM_API void popup(cef_browser_t* browser, PopupSpec spec);
// Opens the DevTools window of `browser`, as Inspect or the shortcut would.
CEF_SIM_API void open_dev_tools(cef_browser_t* browser);
CEF_SIM_API void theme_changed();

// A request the page makes (through the resource pipeline, as a script's fetch would): unlike
// the events above, it is no UI task, and is served and answered on the I/O thread.
struct FetchSpec {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                       // one bytes element when not empty
  std::vector<std::string> files;         // one file element each
  std::optional<std::int64_t> range_from; // a byte range starting there
  // Off: a redirect is answered (`redirect_to`) instead of followed.
  bool follow_redirects = true;
  // On: a request no runtime handler or factory serves is answered `pass_through` instead of
  // being loaded by the content backend.
  bool pass_through = false;
  // What the request is for: a script's fetch, unless a test says otherwise (RT_SUB_FRAME: the
  // document of a frame the page holds).
  cef_resource_type_t resource_type = RT_XHR;
};
struct FetchAnswer {
  bool done = false;
  int error = 0;
  int status = 0;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string redirect_to; // a redirect not followed: where it sends the request
  bool pass_through = false;
};
// Answers the fetch's id (from 1); 0 for anything but an open browser.
CEF_SIM_API std::uint64_t page_fetch(cef_browser_t* browser, FetchSpec spec);
// None for an unknown id; `done` false while the answer is outstanding.
CEF_SIM_API std::optional<FetchAnswer> fetch_result(std::uint64_t id);
// Sleeps until the fetch is answered or `timeout` has passed, then answers as fetch_result. A
// page's request is served on the I/O thread, so no pumping is needed (a navigation's redirect
// would need the UI thread, but a page fetch is none).
CEF_SIM_API std::optional<FetchAnswer> wait_fetch_result(std::uint64_t id,
                                                         std::chrono::milliseconds timeout);

struct KeyOutcome {
  int browser = 0;
  int type = 0;
  int key_code = 0;
  bool consumed = false;       // on_pre_key_event answered 1
  bool shortcut = false;       // is_keyboard_shortcut as the runtime left it
  bool to_page = false;        // delivered to the page
  bool window_handled = false; // the window delegate's on_key_event answered 1
  bool opened_dev_tools = false;
};
struct MenuOutcome {
  int browser = 0;
  std::vector<std::string> labels; // the entries after on_before_context_menu
  bool shown = false;              // the engine showed it (run_context_menu answered 0)
  bool runtime_ran = false;        // run_context_menu answered 1
  int command = 0;                 // the entry chosen, 0 for none
  bool engine_acted = false;       // on_context_menu_command left it to the engine
  bool dismissed = false;
};
struct PromptOutcome {
  int browser = 0;
  std::uint64_t id = 0;
  std::string origin;
  std::uint32_t permissions = 0;
  bool runtime_handled = false; // on_show_permission_prompt answered 1
  std::optional<cef_permission_request_result_t> result;
  bool dismissed = false; // on_dismiss_permission_prompt was called
};
struct MediaOutcome {
  int browser = 0;
  std::string origin;
  std::uint32_t requested = 0;
  std::optional<std::uint32_t> granted; // none while waiting
  bool runtime_handled = false;
};
struct DownloadOutcome {
  int browser = 0;
  std::string url;
  std::string state; // "refused", "running", "complete", "interrupted" or "cancelled"
  std::string path;  // where the file went, empty without one
  bool show_dialog = false;
  int updates = 0; // on_download_updated calls
};
struct PopupOutcome {
  int browser = 0;
  int popup_id = 0;
  std::string target_url;
  bool refused = false;
  bool aborted = false;
  int popup_browser = 0;            // the new browser's id, 0 without one
  bool in_view = false;             // the popup is a browser view
  std::vector<std::string> changed; // out-parameters the runtime changed
};
struct DevToolsWindowOutcome {
  int opener = 0;
  int browser = 0;
  bool use_default_window = false;
};
struct Outcomes {
  std::vector<KeyOutcome> keys;
  std::vector<MenuOutcome> menus;
  std::vector<PromptOutcome> prompts;
  std::vector<MediaOutcome> media;
  std::vector<DownloadOutcome> downloads;
  std::vector<PopupOutcome> popups;
  std::vector<DevToolsWindowOutcome> dev_tools_windows;
};
CEF_SIM_API Outcomes outcomes();

} // namespace cef_sim
