// Input and page events: keys, the context menu, permission prompts, media requests and
// downloads, through test control's events and a client whose handlers answer as each test sets
// them.
#include "page_fixture.h"

namespace cef_test {
namespace {

TEST_F(PageTest, DevToolsShortcutsAreConsumedOrOpenTheDevToolsWindow) {
  PageClient client;
  cef_browser_t* browser = open_page(client);
  // Each case presses one key with the given code and modifiers while the keyboard handler allows
  // or forbids DevTools. It then states whether the raw key-down must be consumed as a shortcut
  // and whether it opens the DevTools window.
  struct Case {
    int code;
    uint32_t modifiers;
    bool allowed;
    bool consumed;
    bool opens;
  };
  // With DevTools forbidden, the first three combinations are swallowed and the next two reach the
  // page. With DevTools allowed, the last two are not consumed and open the window instead.
  const Case cases[] = {
      {0x7B, 0, false, true, false},  {0x49, 6, false, true, false},
      {0x49, 14, false, true, false}, {0x49, 4, false, false, false},
      {0x41, 0, false, false, false}, {0x7B, 0, true, false, true},
      {0x49, 6, true, false, true},
  };
  for (const Case& c : cases) {
    // Set before each press, because the handler reads this flag when the key-down arrives.
    client.keyboard.dev_tools_allowed = c.allowed;
    cef_sim::key_press(browser, c.code, c.modifiers, u'x');
    settle();
    cef_sim::Outcomes o = cef_sim::outcomes();
    // Every press records three outcomes (raw key-down, char, key-up). A multiple of three means
    // the last three entries belong to this press, so the indices size()-3, size()-2 and back()
    // address them.
    ASSERT_EQ(o.keys.size() % 3, 0u);
    const cef_sim::KeyOutcome& down = o.keys[o.keys.size() - 3];
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.modifiers));
    EXPECT_EQ(down.type, KEYEVENT_RAWKEYDOWN);
    EXPECT_EQ(down.consumed, c.consumed);
    // Only a consumed key-down is flagged as a shortcut, and only an unconsumed one is delivered
    // to the page.
    EXPECT_EQ(down.shortcut, c.consumed);
    EXPECT_EQ(down.to_page, !c.consumed);
    EXPECT_EQ(down.opened_dev_tools, c.opens);
    EXPECT_EQ(o.keys[o.keys.size() - 2].type, KEYEVENT_CHAR);
    EXPECT_TRUE(o.keys.back().to_page) << "the key-up is never consumed";
  }
  std::vector<std::string> seen = take_events();
  // Both allowed cases expect opened_dev_tools, yet only one popup callback may have fired.
  EXPECT_EQ(starting_with(seen, "on_before_dev_tools_popup").size(), 1u)
      << "the second shortcut finds the window open";

  cef_sim::Outcomes o = cef_sim::outcomes();
  ASSERT_EQ(o.dev_tools_windows.size(), 1u);
  // The inspector's browser is the second one created, so it sits at index 1 of browsers() after
  // the page at index 0.
  int dev_tools_id = o.dev_tools_windows[0].browser;
  std::vector<cef_sim::BrowserInfo> infos = cef_sim::browsers();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_TRUE(infos[1].popup);
  EXPECT_EQ(infos[1].id, dev_tools_id);
  EXPECT_EQ(infos[1].url, "devtools://inspector");
  EXPECT_TRUE(infos[1].host_visible);
  EXPECT_TRUE(cef_sim::requests(browser).empty()) << "the internal page needs no request";

  close_browser(browser);
  // Closing is asynchronous, so this waits on pump_until for the inspector's entry to turn invalid
  // instead of settling once.
  EXPECT_TRUE(cef_sim::pump_until([] { return !cef_sim::browsers()[1].valid; }))
      << "the inspector closes with its browser";
  EXPECT_TRUE(client.all_released());
}

TEST_F(PageTest, ContextMenuLosesItsLastEntryAndRunsCommands) {
  PageClient client;
  cef_browser_t* browser = open_page(client, "data:text/html,<p>a</p>");
  // Clears the events recorded while the page opened, so the menu checks below see only what the
  // clicks cause.
  take_events();

  cef_sim::right_click(browser, 10, 20);
  settle();
  cef_sim::Outcomes o = cef_sim::outcomes();
  ASSERT_EQ(o.menus.size(), 1u);
  // With the client's default settings the menu lacks its last entry. Five labels are shown here
  // against the six listed when remove_last is turned off below.
  EXPECT_EQ(o.menus[0].labels,
            (std::vector<std::string>{"Back", "Forward", "Reload", "Print", "View source"}));
  EXPECT_TRUE(o.menus[0].shown);
  // The document count is taken before the choice, so the reload shows up as one more document.
  std::size_t loads = cef_sim::documents(browser).size();
  cef_sim::choose_menu_entry(browser, 102);
  EXPECT_TRUE(cef_sim::pump_until([&] { return cef_sim::documents(browser).size() > loads; }))
      << "Reload left to the engine reloads";
  // Choosing an entry reports the command first and the dismissal after it.
  EXPECT_EQ(starting_with(take_events(), "on_context_menu"),
            (std::vector<std::string>{"on_context_menu_command 102", "on_context_menu_dismissed"}));

  cef_sim::right_click(browser, 1, 1);
  settle();
  // A menu closed without a choice reports only the dismissal.
  cef_sim::dismiss_menu(browser);
  settle();
  EXPECT_EQ(starting_with(take_events(), "on_context_menu"),
            (std::vector<std::string>{"on_context_menu_dismissed"}));

  // The runtime runs the menu and lets the callback go unanswered: dismissed.
  client.menu.run_answer = 1;
  // Keeping the last entry gives six labels, one more than the five seen above.
  client.menu.remove_last = false;
  cef_sim::right_click(browser, 1, 1);
  settle();
  o = cef_sim::outcomes();
  EXPECT_TRUE(o.menus.back().runtime_ran);
  EXPECT_FALSE(o.menus.back().shown);
  EXPECT_EQ(o.menus.back().labels.size(), 6u);
  EXPECT_EQ(starting_with(take_events(), "on_context_menu"),
            (std::vector<std::string>{"on_context_menu_dismissed"}));

  // Misuse is allowed here because choosing entry 102 with no menu showing is expected to be
  // recorded exactly once in the ledger.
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
  // Cont passes the chosen result through. Zero leaves the prompt to the engine, whose result is
  // DENY until the default is changed below. Release drops the callback unanswered and yields
  // IGNORE. Only Zero leaves runtime_handled false.
  const Case cases[] = {{Answer::Cont, CEF_PERMISSION_RESULT_ACCEPT},
                        {Answer::Cont, CEF_PERMISSION_RESULT_DENY},
                        {Answer::Zero, CEF_PERMISSION_RESULT_DENY},
                        {Answer::Release, CEF_PERMISSION_RESULT_IGNORE}};
  for (const Case& c : cases) {
    client.permissions.answer = c.answer;
    client.permissions.result = c.result;
    // The returned id is compared with the outcome's id, which proves the last recorded prompt is
    // this one.
    std::uint64_t id = cef_sim::permission_prompt(browser, "http://wendra.localhost", 4);
    settle();
    cef_sim::PromptOutcome p = cef_sim::outcomes().prompts.back();
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.result, c.result) << "answer " << static_cast<int>(c.answer);
    EXPECT_EQ(p.runtime_handled, c.answer != Answer::Zero);
  }
  // With Zero the handler leaves the prompt to the engine, so changing the engine's default turns
  // the unhandled result from DENY into ACCEPT.
  cef_sim::set_default_permission_result(CEF_PERMISSION_RESULT_ACCEPT);
  client.permissions.answer = Answer::Zero;
  cef_sim::permission_prompt(browser, "http://wendra.localhost", 4);
  settle();
  EXPECT_EQ(cef_sim::outcomes().prompts.back().result, CEF_PERMISSION_RESULT_ACCEPT);

  // A prompt still waiting is dismissed by test control, and another by the browser's close.
  client.permissions.answer = Answer::Keep;
  std::uint64_t first = cef_sim::permission_prompt(browser, "http://wendra.localhost", 1);
  settle();
  // Keep stores the callback with a reference the test owns; it is released after the late cont.
  cef_permission_prompt_callback_t* kept = client.permissions.kept_prompt;
  cef_sim::dismiss_prompt(browser, first);
  settle();
  // This cont comes after test control has already dismissed the prompt. The ledger gains no
  // CallbackAfterCompletion note and the recorded result stays DISMISS.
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
  // Clears pending events so that closing[0] is the first event the close produces.
  take_events();
  close_browser(browser);
  std::vector<std::string> closing = take_events();
  ASSERT_GE(closing.size(), 2u);
  // The waiting prompt is dismissed before on_before_close; rfind(…, 0) checks a prefix.
  EXPECT_EQ(closing[0], "on_dismiss_permission_prompt " + std::to_string(second) + " 2");
  EXPECT_EQ(closing[1].rfind("on_before_close", 0), 0u);
  // Across these two conts the CallbackAfterCompletion count goes from 0 to exactly 1.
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
  // In the third case the grant 3 holds the bit 2, which lies outside the requested 1. Nothing is
  // granted, no change event follows, and this is the only case whose grant exceeds its request,
  // matching the single BadArgument below.
  const Case cases[] = {
      {Answer::Cont, 3, 2, 2, "on_media_access_change 10"},
      {Answer::Cont, 11, 11, 11, "on_media_access_change 11"},
      {Answer::Cont, 1, 3, 0, ""}, // bits not requested
      {Answer::Release, 3, 0, 0, ""},
      {Answer::Zero, 3, 0, 0, ""},
  };
  // BadArgument is allowed because the out-of-request grant is expected to be recorded, and the
  // ledger count is checked after the loop.
  cef_sim::allow(Finding::BadArgument);
  for (const Case& c : cases) {
    client.permissions.answer = c.answer;
    client.permissions.grant = c.grant;
    cef_sim::media_request(browser, "http://wendra.localhost", c.requested);
    settle();
    cef_sim::MediaOutcome m = cef_sim::outcomes().media.back();
    SCOPED_TRACE(std::to_string(c.requested) + " " + std::to_string(c.grant));
    // granted is optional; every case expects a value, 0 included.
    EXPECT_EQ(m.granted, std::optional<uint32_t>(c.granted));
    std::vector<std::string> changes = starting_with(take_events(), "on_media_access_change");
    // An empty change string in the case means no change event may appear.
    EXPECT_EQ(changes.size(), std::string(c.change).empty() ? 0u : 1u);
    if (!changes.empty()) {
      EXPECT_EQ(changes[0], c.change);
    }
  }
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 1u);
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
}

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string, which
// is what the comparisons against expected contents then catch.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(PageTest, DownloadsTakeEachRoadAndWriteTheirFiles) {
  // The folder is named per process under the temp directory, and remove_all empties what an
  // earlier run left there.
  fs::path folder = fs::temp_directory_path() / ("cef_sim_page_test_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  cef_sim::set_download_folder(folder.string());
  TestFactory factory;
  // Serves /report.pdf with this MIME type and body, so the second download's bytes come through
  // the registered factory.
  factory.pages["/report.pdf"] = {"application/pdf", "PDF-BYTES", Road::OpenNow, {}};
  register_site(factory);
  PageClient client;
  cef_browser_t* browser = open_page(client);
  take_events();

  // The engine's default road (on_before_download answers 0), bytes from a data: URL.
  cef_sim::download(browser, "data:text/plain,hello", "a.txt");
  settle();
  EXPECT_EQ(file_text(folder / "a.txt"), "hello");
  // One on_before_download with the suggested name and URL, then two updates, each naming the full
  // path inside the download folder.
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"on_before_download a.txt data:text/plain,hello",
                                      "on_download_updated 00 " + (folder / "a.txt").string(),
                                      "on_download_updated 10 " + (folder / "a.txt").string()}));

  // cont with a relative path, bytes through the resource pipeline and the test factory.
  client.downloads.answer = Answer::Cont;
  // A relative path is placed under the download folder: sub/r.pdf lands at folder/sub/r.pdf.
  client.downloads.path = "sub/r.pdf";
  cef_sim::download(browser, "http://wendra.localhost/report.pdf", "report.pdf");
  // The factory-backed download finishes asynchronously, so this waits until a second download
  // exists with both of its updates.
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
  // can_download 0 refuses before any update. Release drops the callback and cancels after one
  // update. Zero lets the engine proceed, and the download ends as the case's DownloadEnd after
  // two updates.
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
  // None of the four cases leaves gone.txt behind.
  EXPECT_FALSE(fs::exists(folder / "gone.txt"));
  std::vector<std::string> updates = starting_with(take_events(), "on_download_updated");
  // The refused case sends no update, so the first update here comes from the Release case,
  // cancelled before any path was set.
  EXPECT_EQ(updates.front(), "on_download_updated 01 <null>") << "cancelled without a path";
  close_browser(browser);
  shutdown(); // releases the factory while it still exists
  EXPECT_TRUE(client.all_released());
  // shutdown must come first so that the factory's reference count can fall to zero.
  EXPECT_EQ(factory.refs, 0);
  fs::remove_all(folder);
}

} // namespace
} // namespace cef_test
