// Input and page events: keys, the context menu, permission prompts, media requests,
// downloads, popups, the DevTools window and theme changes, through test control's events and
// a client whose handlers answer as each test sets them.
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

std::string take_text(cef_string_userfree_t text) {
  if (text == nullptr) {
    return "<null>";
  }
  std::string out = to_utf8(*text);
  cef_string_userfree_utf16_free(text);
  return out;
}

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
      auto* h = static_cast<PageLifeSpan*>(from(self));
      events().add("on_before_popup " + std::to_string(id) + " " + to_utf8(*url) + " " +
                   to_utf8(info->window_name) + " " + rect_text(info->bounds));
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
      auto* h = static_cast<PageKeyboard*>(from(self));
      EXPECT_NE(os_event, nullptr);
      release(b);
      bool shift_control = (e->modifiers & 6) == 6;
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
  bool all_released() const {
    return refs == 0 && life_span.refs == 0 && keyboard.refs == 0 && menu.refs == 0 &&
           permissions.refs == 0 && downloads.refs == 0 && display.refs == 0;
  }
};

class PageTest : public ContentTest {
protected:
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
  void settle() { cef_sim::pump(6); }
  std::vector<std::string> take_events() { return events().take(); }
};

std::vector<std::string> only(const std::vector<std::string>& all, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : all) {
    if (e.rfind(prefix, 0) == 0) {
      out.push_back(e);
    }
  }
  return out;
}

TEST_F(PageTest, DevToolsShortcutsAreConsumedOrOpenTheDevToolsWindow) {
  PageClient client;
  cef_browser_t* browser = open_page(client);
  struct Case {
    int code;
    uint32_t modifiers;
    bool allowed;
    bool consumed;
    bool opens;
  };
  const Case cases[] = {
      {0x7B, 0, false, true, false},  {0x49, 6, false, true, false},
      {0x49, 14, false, true, false}, {0x49, 4, false, false, false},
      {0x41, 0, false, false, false}, {0x7B, 0, true, false, true},
      {0x49, 6, true, false, true},
  };
  for (const Case& c : cases) {
    client.keyboard.dev_tools_allowed = c.allowed;
    cef_sim::key_press(browser, c.code, c.modifiers, u'x');
    settle();
    cef_sim::Outcomes o = cef_sim::outcomes();
    ASSERT_EQ(o.keys.size() % 3, 0u);
    const cef_sim::KeyOutcome& down = o.keys[o.keys.size() - 3];
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.modifiers));
    EXPECT_EQ(down.type, KEYEVENT_RAWKEYDOWN);
    EXPECT_EQ(down.consumed, c.consumed);
    EXPECT_EQ(down.shortcut, c.consumed);
    EXPECT_EQ(down.to_page, !c.consumed);
    EXPECT_EQ(down.opened_dev_tools, c.opens);
    EXPECT_EQ(o.keys[o.keys.size() - 2].type, KEYEVENT_CHAR);
    EXPECT_TRUE(o.keys.back().to_page) << "the key-up is never consumed";
  }
  std::vector<std::string> seen = take_events();
  EXPECT_EQ(only(seen, "on_before_dev_tools_popup").size(), 1u)
      << "the second shortcut finds the window open";

  cef_sim::Outcomes o = cef_sim::outcomes();
  ASSERT_EQ(o.dev_tools_windows.size(), 1u);
  int dev_tools_id = o.dev_tools_windows[0].browser;
  std::vector<cef_sim::BrowserInfo> infos = cef_sim::browsers();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_TRUE(infos[1].popup);
  EXPECT_EQ(infos[1].id, dev_tools_id);
  EXPECT_EQ(infos[1].url, "devtools://inspector");
  EXPECT_TRUE(infos[1].host_visible);
  EXPECT_TRUE(cef_sim::requests(browser).empty()) << "the internal page needs no request";

  close_browser(browser);
  EXPECT_TRUE(cef_sim::pump_until([] { return !cef_sim::browsers()[1].valid; }))
      << "the inspector closes with its browser";
  EXPECT_TRUE(client.all_released());
}

TEST_F(PageTest, ContextMenuLosesItsLastEntryAndRunsCommands) {
  PageClient client;
  cef_browser_t* browser = open_page(client, "data:text/html,<p>a</p>");
  take_events();

  cef_sim::right_click(browser, 10, 20);
  settle();
  cef_sim::Outcomes o = cef_sim::outcomes();
  ASSERT_EQ(o.menus.size(), 1u);
  EXPECT_EQ(o.menus[0].labels,
            (std::vector<std::string>{"Back", "Forward", "Reload", "Print", "View source"}));
  EXPECT_TRUE(o.menus[0].shown);
  std::size_t loads = cef_sim::documents(browser).size();
  cef_sim::choose_menu_entry(browser, 102);
  EXPECT_TRUE(cef_sim::pump_until([&] { return cef_sim::documents(browser).size() > loads; }))
      << "Reload left to the engine reloads";
  EXPECT_EQ(only(take_events(), "on_context_menu"),
            (std::vector<std::string>{"on_context_menu_command 102", "on_context_menu_dismissed"}));

  cef_sim::right_click(browser, 1, 1);
  settle();
  cef_sim::dismiss_menu(browser);
  settle();
  EXPECT_EQ(only(take_events(), "on_context_menu"),
            (std::vector<std::string>{"on_context_menu_dismissed"}));

  // The runtime runs the menu and lets the callback go unanswered: dismissed.
  client.menu.run_answer = 1;
  client.menu.remove_last = false;
  cef_sim::right_click(browser, 1, 1);
  settle();
  o = cef_sim::outcomes();
  EXPECT_TRUE(o.menus.back().runtime_ran);
  EXPECT_FALSE(o.menus.back().shown);
  EXPECT_EQ(o.menus.back().labels.size(), 6u);
  EXPECT_EQ(only(take_events(), "on_context_menu"),
            (std::vector<std::string>{"on_context_menu_dismissed"}));

  cef_sim::allow(Finding::Misuse);
  cef_sim::choose_menu_entry(browser, 102);
  settle();
  EXPECT_EQ(cef_sim::ledger().count(Finding::Misuse), 1u) << "no menu is showing";
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
}

TEST_F(PageTest, PermissionPromptsSettleByEachAnswer) {
  PageClient client;
  cef_browser_t* browser = open_page(client);
  struct Case {
    Answer answer;
    cef_permission_request_result_t result;
  };
  const Case cases[] = {{Answer::Cont, CEF_PERMISSION_RESULT_ACCEPT},
                        {Answer::Cont, CEF_PERMISSION_RESULT_DENY},
                        {Answer::Zero, CEF_PERMISSION_RESULT_DENY},
                        {Answer::Release, CEF_PERMISSION_RESULT_IGNORE}};
  for (const Case& c : cases) {
    client.permissions.answer = c.answer;
    client.permissions.result = c.result;
    std::uint64_t id = cef_sim::permission_prompt(browser, "http://wendra.localhost", 4);
    settle();
    cef_sim::PromptOutcome p = cef_sim::outcomes().prompts.back();
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.result, c.result) << "answer " << static_cast<int>(c.answer);
    EXPECT_EQ(p.runtime_handled, c.answer != Answer::Zero);
  }
  cef_sim::set_default_permission_result(CEF_PERMISSION_RESULT_ACCEPT);
  client.permissions.answer = Answer::Zero;
  cef_sim::permission_prompt(browser, "http://wendra.localhost", 4);
  settle();
  EXPECT_EQ(cef_sim::outcomes().prompts.back().result, CEF_PERMISSION_RESULT_ACCEPT);

  // A prompt still waiting is dismissed by test control, and another by the browser's close.
  client.permissions.answer = Answer::Keep;
  std::uint64_t first = cef_sim::permission_prompt(browser, "http://wendra.localhost", 1);
  settle();
  cef_permission_prompt_callback_t* kept = client.permissions.kept_prompt;
  cef_sim::dismiss_prompt(browser, first);
  settle();
  kept->cont(kept, CEF_PERMISSION_RESULT_ACCEPT);
  release(kept);
  settle();
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Note::CallbackAfterCompletion), 0u)
      << "the engine answered nothing for it";
  EXPECT_EQ(cef_sim::outcomes().prompts.back().result, CEF_PERMISSION_RESULT_DISMISS)
      << "a late cont changes nothing";
  std::uint64_t second = cef_sim::permission_prompt(browser, "http://wendra.localhost", 1);
  settle();
  cef_permission_prompt_callback_t* second_kept = client.permissions.kept_prompt;
  take_events();
  close_browser(browser);
  std::vector<std::string> closing = take_events();
  ASSERT_GE(closing.size(), 2u);
  EXPECT_EQ(closing[0], "on_dismiss_permission_prompt " + std::to_string(second) + " 2");
  EXPECT_EQ(closing[1].rfind("on_before_close", 0), 0u);
  second_kept->cont(second_kept, CEF_PERMISSION_RESULT_ACCEPT);
  second_kept->cont(second_kept, CEF_PERMISSION_RESULT_ACCEPT);
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Note::CallbackAfterCompletion), 1u);
  release(second_kept);
  EXPECT_TRUE(client.all_released());
}

TEST_F(PageTest, MediaRequestsGrantWhatContGivesWithinTheRequest) {
  PageClient client;
  cef_browser_t* browser = open_page(client);
  struct Case {
    Answer answer;
    uint32_t requested;
    uint32_t grant;
    uint32_t granted;
    const char* change; // on_media_access_change, or "" for none
  };
  const Case cases[] = {
      {Answer::Cont, 3, 2, 2, "on_media_access_change 10"},
      {Answer::Cont, 11, 11, 11, "on_media_access_change 11"},
      {Answer::Cont, 1, 3, 0, ""}, // bits not requested
      {Answer::Release, 3, 0, 0, ""},
      {Answer::Zero, 3, 0, 0, ""},
  };
  cef_sim::allow(Finding::BadArgument);
  for (const Case& c : cases) {
    client.permissions.answer = c.answer;
    client.permissions.grant = c.grant;
    cef_sim::media_request(browser, "http://wendra.localhost", c.requested);
    settle();
    cef_sim::MediaOutcome m = cef_sim::outcomes().media.back();
    SCOPED_TRACE(std::to_string(c.requested) + " " + std::to_string(c.grant));
    EXPECT_EQ(m.granted, std::optional<uint32_t>(c.granted));
    std::vector<std::string> changes = only(take_events(), "on_media_access_change");
    EXPECT_EQ(changes.size(), std::string(c.change).empty() ? 0u : 1u);
    if (!changes.empty()) {
      EXPECT_EQ(changes[0], c.change);
    }
  }
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 1u);
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(PageTest, DownloadsTakeEachRoadAndWriteTheirFiles) {
  fs::path folder = fs::temp_directory_path() / ("cef_sim_page_test_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  cef_sim::set_download_folder(folder.string());
  TestFactory factory;
  factory.pages["/report.pdf"] = {"application/pdf", "PDF-BYTES", Road::OpenNow, {}};
  register_site(factory);
  PageClient client;
  cef_browser_t* browser = open_page(client);
  take_events();

  // The engine's default road (on_before_download answers 0), bytes from a data: URL.
  cef_sim::download(browser, "data:text/plain,hello", "a.txt");
  settle();
  EXPECT_EQ(file_text(folder / "a.txt"), "hello");
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"on_before_download a.txt data:text/plain,hello",
                                      "on_download_updated 00 " + (folder / "a.txt").string(),
                                      "on_download_updated 10 " + (folder / "a.txt").string()}));

  // cont with a relative path, bytes through the resource pipeline and the test factory.
  client.downloads.answer = Answer::Cont;
  client.downloads.path = "sub/r.pdf";
  cef_sim::download(browser, "http://wendra.localhost/report.pdf", "report.pdf");
  EXPECT_TRUE(cef_sim::pump_until([] {
    cef_sim::Outcomes o = cef_sim::outcomes();
    return o.downloads.size() == 2 && o.downloads.back().updates == 2;
  }));
  EXPECT_EQ(file_text(folder / "sub/r.pdf"), "PDF-BYTES");
  cef_sim::DownloadOutcome d = cef_sim::outcomes().downloads.back();
  EXPECT_EQ(d.state, "complete");
  EXPECT_TRUE(d.show_dialog);
  ASSERT_FALSE(cef_sim::requests(browser).empty());
  EXPECT_EQ(cef_sim::requests(browser).back().url, "http://wendra.localhost/report.pdf");
  take_events();

  struct Case {
    int can_download;
    Answer answer;
    cef_sim::DownloadEnd end;
    const char* state;
    int updates;
  };
  const Case cases[] = {
      {0, Answer::Zero, cef_sim::DownloadEnd::Complete, "refused", 0},
      {1, Answer::Release, cef_sim::DownloadEnd::Complete, "cancelled", 1},
      {1, Answer::Zero, cef_sim::DownloadEnd::Interrupted, "interrupted", 2},
      {1, Answer::Zero, cef_sim::DownloadEnd::Cancelled, "cancelled", 2},
  };
  for (const Case& c : cases) {
    client.downloads.can_download = c.can_download;
    client.downloads.answer = c.answer;
    cef_sim::download(browser, "data:,x", "gone.txt", {c.end});
    settle();
    d = cef_sim::outcomes().downloads.back();
    EXPECT_EQ(d.state, c.state);
    EXPECT_EQ(d.updates, c.updates) << c.state;
  }
  EXPECT_FALSE(fs::exists(folder / "gone.txt"));
  std::vector<std::string> updates = only(take_events(), "on_download_updated");
  EXPECT_EQ(updates.front(), "on_download_updated 01 <null>") << "cancelled without a path";
  close_browser(browser);
  shutdown(); // releases the factory while it still exists
  EXPECT_TRUE(client.all_released());
  EXPECT_EQ(factory.refs, 0);
  fs::remove_all(folder);
}

TEST_F(PageTest, PopupsAllowedRefusedChangedAndAborted) {
  PageClient client;
  cef_browser_t* browser = open_page(client);
  take_events();
  cef_sim::PopupSpec spec;
  spec.target_url = "data:text/html,<title>p</title>";
  spec.features.width = 500;
  spec.features.width_set = 1;
  cef_sim::popup(browser, spec);
  EXPECT_TRUE(cef_sim::pump_until(
      [] { return cef_sim::browsers().size() == 2 && !cef_sim::browsers()[1].url.empty(); }));
  cef_sim::PopupOutcome p = cef_sim::outcomes().popups.back();
  EXPECT_EQ(p.popup_id, 1);
  EXPECT_FALSE(p.refused);
  EXPECT_TRUE(p.changed.empty());
  cef_sim::BrowserInfo made = cef_sim::browsers()[1];
  EXPECT_EQ(made.id, p.popup_browser);
  EXPECT_TRUE(made.popup);
  EXPECT_TRUE(made.host_visible);
  EXPECT_EQ(made.url, spec.target_url);
  EXPECT_EQ(take_events(), (std::vector<std::string>{
                               "on_before_popup 1 " + spec.target_url + " popup 100,100,500,600",
                               "on_after_created " + std::to_string(made.id) + " popup 1"}));

  client.life_span.refuse_popups = 1;
  client.life_span.change_popup = true;
  cef_sim::popup(browser, spec);
  settle();
  p = cef_sim::outcomes().popups.back();
  EXPECT_TRUE(p.refused);
  EXPECT_EQ(p.changed, (std::vector<std::string>{"window_info.bounds", "client"}));
  EXPECT_EQ(cef_sim::browsers().size(), 2u);

  client.life_span.refuse_popups = 0;
  client.life_span.change_popup = false;
  cef_sim::abort_next_popup();
  cef_sim::popup(browser, spec);
  settle();
  p = cef_sim::outcomes().popups.back();
  EXPECT_TRUE(p.aborted);
  EXPECT_EQ(only(take_events(), "on_before_popup_aborted"),
            (std::vector<std::string>{"on_before_popup_aborted 3"}));
  EXPECT_EQ(cef_sim::browsers().size(), 2u);
  EXPECT_TRUE(client.refs > 0);

  // The popup has the opener's client: closing both gives every reference back. The popup's
  // native window is destroyed as a user's window manager would.
  close_browser(browser);
  DestroyWindow(cef_sim::browsers()[1].host);
  EXPECT_TRUE(cef_sim::pump_until([] { return !cef_sim::browsers()[1].valid; }));
  EXPECT_TRUE(client.all_released());
}

TEST_F(PageTest, AViewOpenersPopupLandsInAnEngineWindowAndThemesReachDelegates) {
  TestWindowDelegate window_delegate;
  window_delegate.api.on_theme_colors_changed = [](cef_window_delegate_t*, cef_window_t* w,
                                                   int chrome) {
    events().add("on_theme_colors_changed " + std::to_string(chrome));
    release(w);
  };
  TestBrowserViewDelegate view_delegate;
  view_delegate.api.base.on_theme_changed = [](cef_view_delegate_t*, cef_view_t* v) {
    events().add("view on_theme_changed");
    release(v);
  };
  view_delegate.api.on_popup_browser_view_created = [](cef_browser_view_delegate_t*,
                                                       cef_browser_view_t* opener,
                                                       cef_browser_view_t* popup, int devtools) {
    events().add("on_popup_browser_view_created " + std::to_string(devtools));
    release(opener);
    release(popup);
    return 0;
  };
  PageClient client;
  cef_window_t* window = cef_window_create_top_level(window_delegate.give());
  cef_browser_view_t* view = cef_browser_view_create(client.give(), nullptr, nullptr, nullptr,
                                                     nullptr, view_delegate.give());
  window->base.add_child_view(&window->base, &view->base);
  cef_browser_t* browser = view->get_browser(view);
  take_events();

  cef_sim::popup(browser, {"data:text/html,x", "", CEF_WOD_NEW_POPUP, true, {}});
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().size() == 2; }));
  EXPECT_EQ(only(take_events(), "on_popup_browser_view_created"),
            (std::vector<std::string>{"on_popup_browser_view_created 0"}));
  cef_sim::WindowInfo engine_window = cef_sim::windows()[1];
  EXPECT_TRUE(engine_window.visible);
  ASSERT_EQ(engine_window.child_browsers.size(), 1u);
  EXPECT_EQ(engine_window.child_browsers[0], cef_sim::outcomes().popups.back().popup_browser);
  EXPECT_TRUE(cef_sim::outcomes().popups.back().in_view);

  cef_sim::theme_changed();
  settle();
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"view on_theme_changed", "on_theme_colors_changed 0"}))
      << "the engine's own window has no runtime delegate";

  // The popup's window of the engine's own closes with its browser.
  cef_sim::user_close(window);
  release(browser);
  release(window);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[0].closed; }));
  DestroyWindow(cef_sim::browsers()[1].host);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[1].closed; }));
  EXPECT_TRUE(client.all_released());
}

// The popup's view delegate is asked with the whole of the opener's settings, every field.
TEST_F(PageTest, APopupsViewDelegateSeesTheOpenersWholeSettings) {
  TestWindowDelegate window_delegate;
  TestBrowserViewDelegate view_delegate;
  view_delegate.api.get_delegate_for_popup_browser_view =
      [](cef_browser_view_delegate_t*, cef_browser_view_t* opener, const cef_browser_settings_t* s,
         cef_client_t* client, int) -> cef_browser_view_delegate_t* {
    events().add(
        "settings " + std::to_string(s->size == sizeof *s) + " " +
        std::to_string(s->windowless_frame_rate) + " " + to_utf8(s->default_encoding) + " " +
        std::to_string(s->javascript) + " " + std::to_string(s->javascript_close_windows) + " " +
        std::to_string(s->javascript_access_clipboard) + " " + std::to_string(s->background_color));
    release(opener);
    release(client);
    return nullptr;
  };
  view_delegate.api.on_popup_browser_view_created =
      [](cef_browser_view_delegate_t*, cef_browser_view_t* opener, cef_browser_view_t* popup, int) {
        release(opener);
        release(popup);
        return 0;
      };
  PageClient client;
  cef_window_t* window = cef_window_create_top_level(window_delegate.give());
  std::u16string encoding = u"latin1";
  cef_browser_settings_t settings{};
  settings.size = sizeof settings;
  settings.windowless_frame_rate = 24;
  settings.default_encoding = {encoding.data(), encoding.size(), nullptr};
  settings.javascript = STATE_ENABLED;
  settings.javascript_close_windows = STATE_DISABLED;
  settings.javascript_access_clipboard = STATE_ENABLED;
  settings.background_color = 0xff112233;
  cef_browser_view_t* view = cef_browser_view_create(client.give(), nullptr, &settings, nullptr,
                                                     nullptr, view_delegate.give());
  window->base.add_child_view(&window->base, &view->base);
  cef_browser_t* browser = view->get_browser(view);
  take_events();

  cef_sim::popup(browser, {"data:text/html,x", "", CEF_WOD_NEW_POPUP, true, {}});
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().size() == 2; }));
  EXPECT_EQ(
      only(take_events(), "settings"),
      (std::vector<std::string>{"settings 1 24 latin1 1 2 1 " + std::to_string(0xff112233u)}));
  ASSERT_EQ(cef_sim::browsers().size(), 2u);
  EXPECT_EQ(cef_sim::browsers()[1].settings.background_color, 0xff112233u);

  cef_sim::user_close(window);
  release(browser);
  release(window);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[0].closed; }));
  DestroyWindow(cef_sim::browsers()[1].host);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows()[1].closed; }));
  EXPECT_TRUE(client.all_released());
}

TEST_F(PageTest, PageFetchesGoThroughThePipelineWithBodiesAndRanges) {
  std::vector<cef_sim::VirtualRequest> seen;
  cef_sim::add_virtual_site("http://api.test", [&](const cef_sim::VirtualRequest& r) {
    seen.push_back(r);
    return cef_sim::VirtualAnswer{201, "application/json", {{"X-Echo", r.method}}, "{}", false};
  });
  PageClient client;
  cef_browser_t* browser = open_page(client);
  fs::path file = fs::temp_directory_path() / ("cef_sim_fetch_" + std::to_string(::getpid()));
  std::ofstream(file) << "FILE";
  cef_sim::FetchSpec spec;
  spec.method = "POST";
  spec.url = "http://api.test/convert";
  spec.headers = {{"Content-Type", "text/plain"}};
  spec.body = "body-";
  spec.files = {file.string()};
  std::uint64_t id = cef_sim::page_fetch(browser, spec);
  EXPECT_EQ(id, 1u);
  EXPECT_TRUE(cef_sim::pump_until([&] { return cef_sim::fetch_result(id)->done; }));
  cef_sim::FetchAnswer answer = *cef_sim::fetch_result(id);
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.mime_type, "application/json");
  EXPECT_EQ(answer.body, "{}");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "body-FILE");
  EXPECT_EQ(seen[0].method, "POST");

  cef_sim::FetchSpec nowhere;
  nowhere.url = "http://nowhere.test/";
  std::uint64_t refused = cef_sim::page_fetch(browser, nowhere);
  EXPECT_TRUE(cef_sim::pump_until([&] { return cef_sim::fetch_result(refused)->done; }));
  EXPECT_EQ(cef_sim::fetch_result(refused)->error, ERR_NAME_NOT_RESOLVED);
  EXPECT_FALSE(cef_sim::fetch_result(99).has_value());
  close_browser(browser);
  fs::remove(file);
}

} // namespace
} // namespace cef_test

namespace cef_test {
namespace {

// Renderer sub-processes, opted in: the launch goes through the browser-process handler and a
// program that fails reaches the request handler as a failed launch.
class SubprocessTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    win32_sim::reset();
    events().take();
    cef_sim::allow(cef_sim::Finding::EmptyRuntimeSlot);
  }
  TestApp app;
};

TEST_F(SubprocessTest, ARendererStartLaunchesTheSubprocessAndReportsAFailedLaunch) {
  cef_settings_t settings = default_settings();
  EngineString program("/bin/false");
  settings.browser_subprocess_path = *program.get();
  ASSERT_EQ(initialize(app, settings), 1);
  cef_sim::set_launch_subprocesses(true);
  ContentClient client;
  cef_window_info_t info{};
  info.size = sizeof info;
  EngineString url("data:text/html,x");
  cef_browser_t* browser = cef_browser_host_create_browser_sync(&info, client.give(), url.get(),
                                                                nullptr, nullptr, nullptr);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(cef_sim::pump_until([] {
    return events().count("on_render_process_terminated 4 1 renderer launch failed (simulated)") ==
           1;
  }));
  std::vector<cef_sim::Call> launches =
      cef_sim::calls("cb cef_browser_process_handler_t::on_before_child_process_launch");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].thread, "UI");
  EXPECT_EQ(cef_sim::calls("renderer launched").at(0).arguments, "/bin/false");
  cef_browser_host_t* host = browser->get_host(browser);
  host->try_close_browser(host);
  release(host);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  release(browser);
  shutdown();
  EXPECT_TRUE(client.all_released());
}

// A renderer that never exits does not hold cef_shutdown: after a bounded wait it is killed.
TEST_F(SubprocessTest, ShutdownKillsARendererThatDoesNotExit) {
  fs::path script =
      fs::temp_directory_path() / ("cef_stuck_renderer_" + std::to_string(::getpid()) + ".sh");
  std::ofstream(script) << "#!/bin/sh\nexec sleep 60\n";
  fs::permissions(script, fs::perms::owner_all);
  cef_settings_t settings = default_settings();
  EngineString program(script.string());
  settings.browser_subprocess_path = *program.get();
  ASSERT_EQ(initialize(app, settings), 1);
  cef_sim::set_launch_subprocesses(true);
  ContentClient client;
  cef_window_info_t info{};
  info.size = sizeof info;
  EngineString url("data:text/html,x");
  cef_browser_t* browser = cef_browser_host_create_browser_sync(&info, client.give(), url.get(),
                                                                nullptr, nullptr, nullptr);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::calls("renderer launched").size() == 1; }));
  cef_browser_host_t* host = browser->get_host(browser);
  host->try_close_browser(host);
  release(host);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  release(browser);

  auto started = std::chrono::steady_clock::now();
  shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
      << "the 60-second renderer was not waited for";
  auto exits = cef_sim::calls("renderer exited");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].arguments, "1 137") << "killed";
  EXPECT_TRUE(client.all_released());
  fs::remove(script);
}

} // namespace
} // namespace cef_test
