// The page tests' client: life-span, keyboard, context-menu, permission, download and display
// handlers that log their calls and answer as each test sets them, and the fixture that opens a
// page with it. Included only by the page test files, each of which gets its own copy.
#pragma once

#include "content_fixture.h"

#include <filesystem>
#include <fstream>

namespace cef_test {
namespace {

using cef_sim::Finding;
namespace fs = std::filesystem;

int id_of(cef_browser_t* b) {
  return b->get_identifier(b);
}

// Takes ownership of a userfree string. It returns "<null>" for a null pointer; otherwise it
// converts the string and frees it, so the caller must not free it again.
std::string take_text(cef_string_userfree_t text) {
  if (text == nullptr) {
    return "<null>";
  }
  std::string out = to_utf8(*text);
  cef_string_userfree_utf16_free(text);
  return out;
}

// Life-span handler for the page tests. Each callback logs its call and releases the browser and
// frame references it is handed.
struct PageLifeSpan : Counted<cef_life_span_handler_t> {
  int refuse_popups = 0;
  bool change_popup = false; // a new bounds and no client
  PageLifeSpan() {
    api.on_after_created = [](cef_life_span_handler_t*, cef_browser_t* b) {
      events().add("on_after_created " + std::to_string(id_of(b)) + " popup " +
                   std::to_string(b->is_popup(b)));
      release(b);
    };
    api.on_before_close = [](cef_life_span_handler_t*, cef_browser_t* b) {
      events().add("on_before_close " + std::to_string(id_of(b)));
      release(b);
    };
    api.on_before_popup = [](cef_life_span_handler_t* self, cef_browser_t* b, cef_frame_t* f,
                             int id, const cef_string_t* url, const cef_string_t*,
                             cef_window_open_disposition_t, int, const cef_popup_features_t*,
                             cef_window_info_t* info, cef_client_t** client,
                             cef_browser_settings_t*, cef_dictionary_value_t**, int*) {
      // Returning refuse_popups as nonzero cancels the popup.
      auto* h = static_cast<PageLifeSpan*>(from(self));
      events().add("on_before_popup " + std::to_string(id) + " " + to_utf8(*url) + " " +
                   to_utf8(info->window_name) + " " + rect_text(info->bounds));
      // With change_popup set, the popup's width becomes 300. The offered client's reference is
      // released and replaced by null.
      if (h->change_popup) {
        info->bounds.width = 300;
        release(*client);
        *client = nullptr;
      }
      release(b);
      release(f);
      return h->refuse_popups;
    };
    api.on_before_popup_aborted = [](cef_life_span_handler_t*, cef_browser_t* b, int id) {
      events().add("on_before_popup_aborted " + std::to_string(id));
      release(b);
    };
    api.on_before_dev_tools_popup =
        [](cef_life_span_handler_t*, cef_browser_t* b, cef_window_info_t*, cef_client_t** client,
           cef_browser_settings_t*, cef_dictionary_value_t**, int* use_default) {
          // Only logs whether a client was offered and the use_default value; nothing is changed.
          events().add("on_before_dev_tools_popup " + std::to_string(*client != nullptr) + " " +
                       std::to_string(*use_default));
          release(b);
        };
  }
};

struct PageKeyboard : Counted<cef_keyboard_handler_t> {
  bool dev_tools_allowed = false;
  PageKeyboard() {
    // As the runtime's handler does: the two DevTools shortcuts are swallowed when not allowed.
    api.on_pre_key_event = [](cef_keyboard_handler_t* self, cef_browser_t* b,
                              const cef_key_event_t* e, cef_event_handle_t os_event,
                              int* shortcut) {
      // Every call must carry a non-null native event.
      auto* h = static_cast<PageKeyboard*>(from(self));
      EXPECT_NE(os_event, nullptr);
      release(b);
      // Both bits of the mask 6 must be set; a single modifier does not count.
      bool shift_control = (e->modifiers & 6) == 6;
      // Passes the key on with 0 unless DevTools are disallowed and the event is a raw key-down of
      // one of the two shortcut keys. Such a key is marked as a shortcut and swallowed with 1.
      if (h->dev_tools_allowed || e->type != KEYEVENT_RAWKEYDOWN ||
          !(e->windows_key_code == 0x7B || (e->windows_key_code == 0x49 && shift_control))) {
        return 0;
      }
      *shortcut = 1;
      return 1;
    };
    api.on_key_event = [](cef_keyboard_handler_t*, cef_browser_t* b, const cef_key_event_t* e,
                          cef_event_handle_t) {
      events().add("on_key_event " + std::to_string(e->type) + " " +
                   std::to_string(e->windows_key_code));
      release(b);
      return 0;
    };
  }
};

struct PageMenu : Counted<cef_context_menu_handler_t> {
  bool remove_last = true;
  int run_answer = 0;
  PageMenu() {
    api.on_before_context_menu = [](cef_context_menu_handler_t* self, cef_browser_t* b,
                                    cef_frame_t* f, cef_context_menu_params_t* p,
                                    cef_menu_model_t* m) {
      // Index count is one past the end, so remove_at must refuse it. Only then, if enabled and
      // the menu is not empty, is the last item removed.
      size_t count = m->get_count(m);
      EXPECT_EQ(m->remove_at(m, count), 0) << "out of range";
      if (static_cast<PageMenu*>(from(self))->remove_last && count > 0) {
        EXPECT_EQ(m->remove_at(m, count - 1), 1);
      }
      release(b);
      release(f);
      release(p);
      release(m);
    };
    api.run_context_menu = [](cef_context_menu_handler_t* self, cef_browser_t* b, cef_frame_t* f,
                              cef_context_menu_params_t* p, cef_menu_model_t* m,
                              cef_run_context_menu_callback_t* callback) {
      events().add("run_context_menu");
      release(b);
      release(f);
      release(p);
      release(m);
      release(callback);
      // run_answer decides whether this handler claims showing the menu. It keeps no reference to
      // the callback.
      return static_cast<PageMenu*>(from(self))->run_answer;
    };
    api.on_context_menu_command = [](cef_context_menu_handler_t*, cef_browser_t* b, cef_frame_t* f,
                                     cef_context_menu_params_t* p, int id, uint32_t) {
      events().add("on_context_menu_command " + std::to_string(id));
      release(b);
      release(f);
      release(p);
      return 0;
    };
    api.on_context_menu_dismissed = [](cef_context_menu_handler_t*, cef_browser_t* b,
                                       cef_frame_t* f) {
      events().add("on_context_menu_dismissed");
      release(b);
      release(f);
    };
  }
};

// How the permission handler answers: cont now with a value, keep the callback, release it.
enum class Answer { Cont, Zero, Keep, Release };

struct PagePermissions : Counted<cef_permission_handler_t> {
  Answer answer = Answer::Cont;
  cef_permission_request_result_t result = CEF_PERMISSION_RESULT_ACCEPT;
  uint32_t grant = 0;
  cef_permission_prompt_callback_t* kept_prompt = nullptr;
  PagePermissions() {
    api.on_show_permission_prompt = [](cef_permission_handler_t* self, cef_browser_t* b,
                                       uint64_t id, const cef_string_t*, uint32_t,
                                       cef_permission_prompt_callback_t* callback) {
      // Cont answers at once with result. Keep stores the callback in kept_prompt without
      // releasing it, so the test then owns that reference. Release drops it unanswered. Zero
      // drops it and returns 0, the only answer that does.
      auto* h = static_cast<PagePermissions*>(from(self));
      events().add("on_show_permission_prompt " + std::to_string(id));
      release(b);
      if (h->answer == Answer::Cont) {
        callback->cont(callback, h->result);
      }
      if (h->answer == Answer::Keep) {
        h->kept_prompt = callback;
      } else {
        release(callback);
      }
      return h->answer == Answer::Zero ? 0 : 1;
    };
    api.on_dismiss_permission_prompt = [](cef_permission_handler_t*, cef_browser_t* b, uint64_t id,
                                          cef_permission_request_result_t r) {
      events().add("on_dismiss_permission_prompt " + std::to_string(id) + " " + std::to_string(r));
      release(b);
    };
    api.on_request_media_access_permission = [](cef_permission_handler_t* self, cef_browser_t* b,
                                                cef_frame_t* f, const cef_string_t*, uint32_t,
                                                cef_media_access_callback_t* callback) {
      // Unlike the prompt, this callback is released in every case, including Keep. Only Cont
      // answers it, with the grant mask.
      auto* h = static_cast<PagePermissions*>(from(self));
      release(b);
      release(f);
      if (h->answer == Answer::Cont) {
        callback->cont(callback, h->grant);
      }
      release(callback);
      return h->answer == Answer::Zero ? 0 : 1;
    };
  }
};

struct PageDownloads : Counted<cef_download_handler_t> {
  int can_download = 1;
  Answer answer = Answer::Zero;
  std::string path; // given to cont
  PageDownloads() {
    api.can_download = [](cef_download_handler_t* self, cef_browser_t* b, const cef_string_t*,
                          const cef_string_t* method) {
      EXPECT_EQ(to_utf8(*method), "GET");
      release(b);
      return static_cast<PageDownloads*>(from(self))->can_download;
    };
    api.on_before_download = [](cef_download_handler_t* self, cef_browser_t* b,
                                cef_download_item_t* item, const cef_string_t* name,
                                cef_before_download_callback_t* callback) {
      auto* h = static_cast<PageDownloads*>(from(self));
      events().add("on_before_download " + to_utf8(*name) + " " + take_text(item->get_url(item)));
      // Only Cont gives the callback a path, passing the stored path with 1 as the last argument.
      // Every other answer leaves the download unanswered here.
      if (h->answer == Answer::Cont) {
        EngineString path(h->path);
        callback->cont(callback, path.get(), 1);
      }
      release(b);
      release(item);
      release(callback);
      return h->answer == Answer::Zero ? 0 : 1;
    };
    api.on_download_updated = [](cef_download_handler_t*, cef_browser_t* b,
                                 cef_download_item_t* item, cef_download_item_callback_t* cb) {
      // Logs is_complete and is_canceled as two adjacent digits, then the full path as read by
      // take_text.
      events().add("on_download_updated " + std::to_string(item->is_complete(item)) +
                   std::to_string(item->is_canceled(item)) + " " +
                   take_text(item->get_full_path(item)));
      release(b);
      release(item);
      release(cb);
    };
  }
};

struct PageDisplay : Counted<cef_display_handler_t> {
  PageDisplay() {
    api.on_media_access_change = [](cef_display_handler_t*, cef_browser_t* b, int video,
                                    int audio) {
      events().add("on_media_access_change " + std::to_string(video) + std::to_string(audio));
      release(b);
    };
  }
};

// Client for the page tests. Each getter hands out a new reference to one of its six handlers
// through give.
struct PageClient : Counted<cef_client_t> {
  PageLifeSpan life_span;
  PageKeyboard keyboard;
  PageMenu menu;
  PagePermissions permissions;
  PageDownloads downloads;
  PageDisplay display;
  PageClient() {
    api.get_life_span_handler = [](cef_client_t* self) -> cef_life_span_handler_t* {
      return of(self)->life_span.give();
    };
    api.get_keyboard_handler = [](cef_client_t* self) -> cef_keyboard_handler_t* {
      return of(self)->keyboard.give();
    };
    api.get_context_menu_handler = [](cef_client_t* self) -> cef_context_menu_handler_t* {
      return of(self)->menu.give();
    };
    api.get_permission_handler = [](cef_client_t* self) -> cef_permission_handler_t* {
      return of(self)->permissions.give();
    };
    api.get_download_handler = [](cef_client_t* self) -> cef_download_handler_t* {
      return of(self)->downloads.give();
    };
    api.get_display_handler = [](cef_client_t* self) -> cef_display_handler_t* {
      return of(self)->display.give();
    };
  }
  static PageClient* of(cef_client_t* self) { return static_cast<PageClient*>(from(self)); }
  // Holds only when the client and all six of its handlers have returned every reference.
  bool all_released() const {
    return refs == 0 && life_span.refs == 0 && keyboard.refs == 0 && menu.refs == 0 &&
           permissions.refs == 0 && downloads.refs == 0 && display.refs == 0;
  }
};

class PageTest : public ContentTest {
protected:
  // Creates the browser synchronously in an 800x600 window, then pumps three times so its creation
  // callbacks are delivered. The caller owns the returned reference, which may be null; a null
  // only fails the expectation.
  cef_browser_t* open_page(PageClient& client, const std::string& url = "about:blank") {
    cef_window_info_t info{};
    info.size = sizeof info;
    info.bounds = {0, 0, 800, 600};
    EngineString target(url);
    cef_browser_t* b = cef_browser_host_create_browser_sync(&info, client.give(), target.get(),
                                                            nullptr, nullptr, nullptr);
    EXPECT_NE(b, nullptr);
    cef_sim::pump(3);
    return b;
  }
  // Six pumps give pending callbacks time to be delivered before the test takes the log.
  void settle() { cef_sim::pump(6); }
  std::vector<std::string> take_events() { return events().take(); }
};

} // namespace
} // namespace cef_test
