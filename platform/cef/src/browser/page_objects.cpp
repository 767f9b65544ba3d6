/*
 * Builds the engine objects handed to the runtime for page events. Each kind pairs a constant
 * function table, whose slots are the static functions here, with a payload through make_object:
 * menu entries, fixed download values, or one-shot hooks. Every slot first calls enter to get its
 * payload, and when enter returns null the slot answers 0 or null without doing anything. The
 * answerable callbacks pass through `once->first`, so only the first answer reaches a hook, and
 * the hook given as the second OneShot argument is the release action. Menu models share a MenuBox
 * with the menu that shows it and lock its mutex for each call.
 */
#include "browser/page_objects.h"

#include "core/engine_object.h"
#include "core/engine_strings.h"
#include "core/one_shot.h"

namespace cef_engine {
namespace {

// ---- menu model (UI) ----

struct MenuData : Payload {
  // Shared with the menu that shows the entries, so a removal made through the model is what that
  // menu then shows.
  std::shared_ptr<MenuBox> box;
  explicit MenuData(std::shared_ptr<MenuBox> b) : box(std::move(b)) {}
};

// Counts entries under the box's lock; a call that enter refuses reads as an empty menu.
size_t menu_get_count(cef_menu_model_t* self) {
  auto* data = enter<MenuData>(self, "get_count", ThreadRule::Ui);
  if (data == nullptr) {
    return 0;
  }
  MutexLock lock(data->box->mutex);
  return data->box->entries.size();
}

// Answers 1 after removing one entry, or 0 for a refused call or an index past the end; e.g. with
// six entries, index 6 answers 0 and all six stay.
int menu_remove_at(cef_menu_model_t* self, size_t index) {
  auto* data = enter<MenuData>(self, "remove_at", ThreadRule::Ui, std::to_string(index));
  if (data == nullptr) {
    return 0;
  }
  MutexLock lock(data->box->mutex);
  auto& entries = data->box->entries;
  if (index >= entries.size()) {
    return 0;
  }
  // The cast turns the size_t index into the iterator's signed difference type; the bounds check
  // above keeps it in range.
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  return 1;
}

// The empty first initializer leaves the base member value-initialized; the two slots follow in
// the C struct's order.
constexpr cef_menu_model_t kMenuTable = {{}, &menu_get_count, &menu_remove_at};

// ---- base-only objects; a release hook where one is wanted ----

struct NoData : Payload {};

// An empty hook set: a ReleaseHook carries nothing but the release action of a callback without
// methods.
struct NoHooks {};
using ReleaseHook = OneShot<NoHooks>;

// One zero table per T, shared by every object of that type, and `on_release` as the one-shot's
// release action.
template <class T> T* release_callback(const char* type, std::function<void()> on_release) {
  static const T table{};
  return make_object(type, table, ReleaseHook(NoHooks{}, std::move(on_release)), Owner::Engine);
}

// ---- media access callback (any thread) ----

using MediaData = OneShot<MediaHooks>;

// Accepted on any thread and after shutdown; cont and cancel share one `once`, so whichever comes
// first is the only one that reaches a hook.
void media_cont(cef_media_access_callback_t* self, uint32_t allowed) {
  auto* data = enter<MediaData>(self, "cont", ThreadRule::Any, std::to_string(allowed),
                                AfterShutdown::Allow);
  if (data == nullptr || !data->once->first("cont", "cef_media_access_callback_t")) {
    return;
  }
  // Any bit outside the request voids the whole answer: e.g. requested 0x1 and allowed 0x3 records
  // BadArgument and continues with 0, so on_cont sees a denial, not a partial grant.
  if ((allowed & ~data->hooks.requested) != 0) {
    record(Finding::BadArgument, "cont", "cef_media_access_callback_t",
           "granted bits " + std::to_string(allowed) + " were not requested (" +
               std::to_string(data->hooks.requested) + "): nothing granted");
    allowed = 0;
  }
  // A missing on_cont still spends the answer, because `first` has already marked it.
  if (data->hooks.on_cont) {
    data->hooks.on_cont(allowed);
  }
}

// The same one-shot gate as cont, so a cancel after cont, or a second cancel, runs no hook.
void media_cancel(cef_media_access_callback_t* self) {
  auto* data = enter<MediaData>(self, "cancel", ThreadRule::Any, {}, AfterShutdown::Allow);
  if (data != nullptr && data->once->first("cancel", "cef_media_access_callback_t") &&
      data->hooks.on_cancel) {
    data->hooks.on_cancel();
  }
}

constexpr cef_media_access_callback_t kMediaTable = {{}, &media_cont, &media_cancel};

// ---- permission prompt callback (any thread) ----

using PromptData = OneShot<PromptHooks>;

// The result goes to on_cont as given; only the first answer gets through.
void prompt_cont(cef_permission_prompt_callback_t* self, cef_permission_request_result_t result) {
  auto* data = enter<PromptData>(self, "cont", ThreadRule::Any, std::to_string(result),
                                 AfterShutdown::Allow);
  if (data != nullptr && data->once->first("cont", "cef_permission_prompt_callback_t") &&
      data->hooks.on_cont) {
    data->hooks.on_cont(result);
  }
}

constexpr cef_permission_prompt_callback_t kPromptTable = {{}, &prompt_cont};

// ---- before-download callback (any thread) ----

using BeforeDownloadData = OneShot<BeforeDownloadHooks>;

void before_download_cont(cef_before_download_callback_t* self, const cef_string_t* path,
                          int show_dialog) {
  // The path is read before enter so it can appear in the call's log text; a null path logs as
  // <null> and reaches on_cont as an empty optional, not as an empty string.
  std::optional<std::string> text;
  if (path != nullptr) {
    text = read_utf8(path);
  }
  auto* data = enter<BeforeDownloadData>(
      self, "cont", ThreadRule::Any, text.value_or("<null>") + " " + std::to_string(show_dialog),
      AfterShutdown::Allow);
  if (data != nullptr && data->once->first("cont", "cef_before_download_callback_t") &&
      data->hooks.on_cont) {
    // Any nonzero show_dialog counts as true.
    data->hooks.on_cont(std::move(text), show_dialog != 0);
  }
}

constexpr cef_before_download_callback_t kBeforeDownloadTable = {{}, &before_download_cont};

// ---- download item (any thread) ----

struct ItemData : Payload {
  // Fixed at creation; the getters only read these values.
  DownloadItemValues values;
  explicit ItemData(DownloadItemValues v) : values(std::move(v)) {}
};

// An absent value gives a null userfree string; a present one, even empty, gives a new allocation
// for the caller to free.
cef_string_userfree_t optional_text(const std::optional<std::string>& text) {
  return text ? new_userfree(to_utf16(*text)) : nullptr;
}

cef_string_userfree_t item_get_url(cef_download_item_t* self) {
  auto* data = enter<ItemData>(self, "get_url", ThreadRule::Any);
  return data ? optional_text(data->values.url) : nullptr;
}
int item_is_complete(cef_download_item_t* self) {
  auto* data = enter<ItemData>(self, "is_complete", ThreadRule::Any);
  // A refused call answers 0, the same as an item that is not complete.
  return data && data->values.complete;
}
int item_is_canceled(cef_download_item_t* self) {
  auto* data = enter<ItemData>(self, "is_canceled", ThreadRule::Any);
  return data && data->values.canceled;
}
cef_string_userfree_t item_get_full_path(cef_download_item_t* self) {
  auto* data = enter<ItemData>(self, "get_full_path", ThreadRule::Any);
  return data ? optional_text(data->values.full_path) : nullptr;
}

constexpr cef_download_item_t kItemTable = {
    {}, &item_get_url, &item_is_complete, &item_is_canceled, &item_get_full_path};

// A zero table, so every method slot of T stays null.
template <class T> void* base_object(const char* type) {
  static const T table{};
  return make_object(type, table, NoData{}, Owner::Engine);
}

} // namespace

// Built fresh on each call, so editing one menu's box never touches another's.
std::vector<MenuEntry> standard_menu_entries() {
  return {{100, "Back"},  {101, "Forward"},     {102, "Reload"},
          {131, "Print"}, {132, "View source"}, {200, "Inspect"}};
}

// The model keeps its own share of `box`, so the entries live on while either the model or the
// menu still holds them.
cef_menu_model_t* new_menu_model(std::shared_ptr<MenuBox> box) {
  return make_object("cef_menu_model_t", kMenuTable, MenuData(std::move(box)), Owner::Engine);
}

// Its own zero table, like base_object's: the parameters carry no methods.
cef_context_menu_params_t* new_context_menu_params() {
  static const cef_context_menu_params_t table{};
  return make_object("cef_context_menu_params_t", table, NoData{}, Owner::Engine);
}

// The release action runs when the last reference goes, which is the callback's only answer.
cef_run_context_menu_callback_t* new_run_menu_callback(std::function<void()> on_release) {
  return release_callback<cef_run_context_menu_callback_t>("cef_run_context_menu_callback_t",
                                                           std::move(on_release));
}

cef_run_quick_menu_callback_t* new_quick_menu_callback(std::function<void()> on_release) {
  return release_callback<cef_run_quick_menu_callback_t>("cef_run_quick_menu_callback_t",
                                                         std::move(on_release));
}

cef_auth_callback_t* new_auth_callback(std::function<void()> on_release) {
  return release_callback<cef_auth_callback_t>("cef_auth_callback_t", std::move(on_release));
}

cef_select_client_certificate_callback_t*
new_client_certificate_callback(std::function<void()> on_release) {
  return release_callback<cef_select_client_certificate_callback_t>(
      "cef_select_client_certificate_callback_t", std::move(on_release));
}

cef_unresponsive_process_callback_t* new_unresponsive_callback(std::function<void()> on_release) {
  return release_callback<cef_unresponsive_process_callback_t>(
      "cef_unresponsive_process_callback_t", std::move(on_release));
}

// on_cancel is also the release action, so a callback dropped unanswered reads like a cancel.
cef_media_access_callback_t* new_media_callback(MediaHooks hooks) {
  return make_object("cef_media_access_callback_t", kMediaTable, MediaData(hooks, hooks.on_cancel),
                     Owner::Engine);
}

// on_abandoned is the release action: it runs for a prompt callback let go without a cont.
cef_permission_prompt_callback_t* new_prompt_callback(PromptHooks hooks) {
  return make_object("cef_permission_prompt_callback_t", kPromptTable,
                     PromptData(hooks, hooks.on_abandoned), Owner::Engine);
}

cef_before_download_callback_t* new_before_download_callback(BeforeDownloadHooks hooks) {
  // on_abandoned runs for a callback let go without a cont.
  return make_object("cef_before_download_callback_t", kBeforeDownloadTable,
                     BeforeDownloadData(hooks, hooks.on_abandoned), Owner::Engine);
}

// The values are moved in and never change; each getter reads from them.
cef_download_item_t* new_download_item(DownloadItemValues values) {
  return make_object("cef_download_item_t", kItemTable, ItemData(std::move(values)), Owner::Engine);
}

// A linear match over fourteen C API names; any other name answers null.
void* new_base_object(const std::string& type) {
  if (type == "cef_dictionary_value_t") {
    return base_object<cef_dictionary_value_t>("cef_dictionary_value_t");
  }
  if (type == "cef_process_message_t") {
    return base_object<cef_process_message_t>("cef_process_message_t");
  }
  if (type == "cef_context_menu_params_t") {
    return base_object<cef_context_menu_params_t>("cef_context_menu_params_t");
  }
  // Made this way these callbacks have no release action, unlike those from new_run_menu_callback
  // and the like.
  if (type == "cef_run_context_menu_callback_t") {
    return base_object<cef_run_context_menu_callback_t>("cef_run_context_menu_callback_t");
  }
  if (type == "cef_run_quick_menu_callback_t") {
    return base_object<cef_run_quick_menu_callback_t>("cef_run_quick_menu_callback_t");
  }
  if (type == "cef_x509_certificate_t") {
    return base_object<cef_x509_certificate_t>("cef_x509_certificate_t");
  }
  if (type == "cef_select_client_certificate_callback_t") {
    return base_object<cef_select_client_certificate_callback_t>(
        "cef_select_client_certificate_callback_t");
  }
  if (type == "cef_auth_callback_t") {
    return base_object<cef_auth_callback_t>("cef_auth_callback_t");
  }
  if (type == "cef_sslinfo_t") {
    return base_object<cef_sslinfo_t>("cef_sslinfo_t");
  }
  if (type == "cef_unresponsive_process_callback_t") {
    return base_object<cef_unresponsive_process_callback_t>("cef_unresponsive_process_callback_t");
  }
  if (type == "cef_resource_skip_callback_t") {
    return base_object<cef_resource_skip_callback_t>("cef_resource_skip_callback_t");
  }
  if (type == "cef_resource_read_callback_t") {
    return base_object<cef_resource_read_callback_t>("cef_resource_read_callback_t");
  }
  if (type == "cef_download_item_callback_t") {
    return base_object<cef_download_item_callback_t>("cef_download_item_callback_t");
  }
  if (type == "cef_registration_t") {
    return base_object<cef_registration_t>("cef_registration_t");
  }
  return nullptr;
}

} // namespace cef_engine
