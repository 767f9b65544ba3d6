// What came of each page event, as the engine records it (keys, menus, prompts, media requests,
// downloads, popups, DevTools windows). Test control reads these and converts them to its own
// types; nothing here depends on test control.
#pragma once

#include "cef_api/cef_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cef_engine {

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
struct PageOutcomes {
  std::vector<KeyOutcome> keys;
  std::vector<MenuOutcome> menus;
  std::vector<PromptOutcome> prompts;
  std::vector<MediaOutcome> media;
  std::vector<DownloadOutcome> downloads;
  std::vector<PopupOutcome> popups;
  std::vector<DevToolsWindowOutcome> dev_tools_windows;
};

} // namespace cef_engine
