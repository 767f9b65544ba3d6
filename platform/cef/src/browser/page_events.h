// Input and page events of a browser, as a user or a page would cause them: keys, the context
// menu, permission prompts, media requests, downloads, popups, the DevTools window and theme
// changes. Test control starts each from a posted UI task; everything here runs on the UI
// thread, and callbacks the runtime answers from elsewhere post their step back there.
#pragma once

#include "browser/content_backend.h"
#include "browser/page_outcomes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace cef_engine {

void deliver_key(const BrowserRef& browser, const cef_key_event_t& event);
void open_context_menu(const BrowserRef& browser, int x, int y);
void choose_menu_command(const BrowserRef& browser, int command_id);
void dismiss_context_menu(const BrowserRef& browser);
void show_permission_prompt(const BrowserRef& browser, std::uint64_t id, const std::string& origin,
                            std::uint32_t permissions);
void dismiss_permission_prompt(const BrowserRef& browser, std::uint64_t id);
void request_media_access(const BrowserRef& browser, const std::string& origin,
                          std::uint32_t permissions);
// How a download ends once its bytes arrived.
enum class DownloadEnd { Complete, Interrupted, Cancelled };
void start_download(const BrowserRef& browser, const std::string& url, const std::string& name,
                    DownloadEnd end);
// A page's window.open or link with a target.
struct PopupRequest {
  std::string target_url;
  std::string frame_name;
  cef_window_open_disposition_t disposition = CEF_WOD_NEW_POPUP;
  bool user_gesture = true;
  cef_popup_features_t features{};
};
void open_popup(const BrowserRef& browser, const PopupRequest& request);
void open_dev_tools_window(const BrowserRef& browser);
void announce_theme_change();

// Step 2 of a browser's close: waiting prompts dismissed, running downloads cancelled, an
// open menu dropped, its DevTools window closed.
void end_page_events(const BrowserRef& browser);

// Ids from 1, per process (reset by test control).
std::uint64_t next_prompt_id();
int next_popup_id();
std::string download_folder();

// The recorded outcomes; `change` runs under the store's lock and must not call out.
void change_outcomes(const std::function<void(PageOutcomes&)>& change);
PageOutcomes page_outcomes();

// Settings of test control (any thread).
struct PageSettings {
  std::string download_folder; // empty: a temporary folder of the engine's
  cef_permission_request_result_t default_permission = CEF_PERMISSION_RESULT_DENY;
  bool abort_next_popup = false;
};
PageSettings page_settings();
void change_page_settings(const std::function<void(PageSettings&)>& change);
void reset_page_events();
// Test control's page fetches (control_page.cpp).
void reset_page_control();
// cef_shutdown: every menu, prompt and download dropped without calling the runtime.
void release_page_events();

// The parts end_page_events and release_page_events are made of (one file each).
void end_prompts(const BrowserRef& browser);
void end_downloads(const BrowserRef& browser);
void end_dev_tools_window(const BrowserRef& browser);
void release_prompts();
void release_downloads();
void release_dev_tools_windows();

} // namespace cef_engine
