// The engine objects of input and page events: the context menu's model, parameters and run
// callback, the permission, media and download callbacks, download items, and the base-only
// objects. Each new object carries one internal reference for its maker (Owner::Engine)
// unless said otherwise.
//
// A callback's hooks run on the thread that answered or released it and must only post work.
// A callback answers once: a second answer is the note CallbackAfterCompletion, ignored.
#pragma once

#include "cef_api/cef_api.h"
#include "core/mutex.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cef_engine {

struct MenuEntry {
  int id = 0;
  std::string label;
};
// A menu's entries, shared by its model object and the menu that shows it, both on the UI
// thread; `mutex` guards the entries and is never held across a call out.
struct MenuBox {
  Mutex mutex;
  std::vector<MenuEntry> entries GUARDED_BY(mutex);
};
// The context menu every right click offers.
std::vector<MenuEntry> standard_menu_entries();

cef_menu_model_t* new_menu_model(std::shared_ptr<MenuBox> box);
cef_context_menu_params_t* new_context_menu_params();
// Callbacks without methods: letting go of one is its only answer, and `on_release` runs when
// its last reference goes.
cef_run_context_menu_callback_t* new_run_menu_callback(std::function<void()> on_release);
cef_run_quick_menu_callback_t* new_quick_menu_callback(std::function<void()> on_release);
cef_auth_callback_t* new_auth_callback(std::function<void()> on_release);
cef_select_client_certificate_callback_t*
new_client_certificate_callback(std::function<void()> on_release);
cef_unresponsive_process_callback_t* new_unresponsive_callback(std::function<void()> on_release);

struct MediaHooks {
  std::function<void(std::uint32_t)> on_cont;
  std::function<void()> on_cancel; // cancel, or released unanswered
  std::uint32_t requested = 0;     // bits outside it are BadArgument
};
cef_media_access_callback_t* new_media_callback(MediaHooks hooks);

struct PromptHooks {
  std::function<void(cef_permission_request_result_t)> on_cont;
  std::function<void()> on_abandoned;
};
cef_permission_prompt_callback_t* new_prompt_callback(PromptHooks hooks);

struct BeforeDownloadHooks {
  std::function<void(std::optional<std::string> path, bool show_dialog)> on_cont;
  std::function<void()> on_abandoned;
};
cef_before_download_callback_t* new_before_download_callback(BeforeDownloadHooks hooks);

struct DownloadItemValues {
  std::optional<std::string> url;
  bool complete = false;
  bool canceled = false;
  std::optional<std::string> full_path;
};
cef_download_item_t* new_download_item(DownloadItemValues values);

// A base-only engine object of `type` (a name from the C API), or null for another name.
void* new_base_object(const std::string& type);

} // namespace cef_engine
