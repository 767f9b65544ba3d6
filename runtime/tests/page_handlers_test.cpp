// The handlers a page meets, at the slot level: load and title reports, initialization scripts
// in foreign pages, the developer-tools keys and menu entry, permissions (only the web view's
// own pages get any) and downloads under the framework's observer.
#include "handler_fixture.h"

#include "runtime/cef_impl/engine_string.h"

#include <gmock/gmock.h>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::adopt;
using testing_support::calls_on;
using testing_support::give;
using testing_support::HandlerTest;

using PageHandlers = HandlerTest;

std::vector<std::string> scripts_run(const void* frame) {
  std::vector<std::string> scripts;
  for (const std::string& call : calls_on(frame)) {
    // rfind from position 0 can only match at the start, so this is a prefix test and never scans
    // the rest of the call text.
    if (call.rfind("execute_java_script ", 0) == 0) {
      scripts.push_back(call.substr(20));
    }
  }
  return scripts;
}

TEST_F(PageHandlers, LoadObserverHearsMainFrameStartAndEnd) {
  std::vector<std::string> heard;
  ClientPayload payload = client_payload();
  // The observer writes into heard by reference; heard lives until the test ends, after every call
  // that can reach the observer.
  payload.load_observer = share_callable(wendra::LoadObserver([&](sigmo::Url url,
                                                                  wendra::LoadPhase phase) {
    heard.push_back(url.href() + (phase == wendra::LoadPhase::Started ? " started" : " finished"));
  }));
  auto client = adopt(make_client(payload));
  auto load = adopt(client.get()->get_load_handler(client.get()));
  cef_load_handler_t* l = load.get();
  auto page = browser({.url = "https://example.test/a"});
  auto page_frame = adopt(cef_sim::make_frame(page.get()));
  auto broken = browser({.url = "not a url"});
  auto broken_frame = adopt(cef_sim::make_frame(broken.get()));

  // A 404 end still counts as a finish for the load observer, although init scripts need a 2xx
  // status.
  l->on_load_start(l, give(page), give(page_frame), TT_EXPLICIT);
  l->on_load_end(l, give(page), give(page_frame), 404);
  // The page whose URL cannot be parsed produces no report for either its start or its end.
  l->on_load_start(l, give(broken), give(broken_frame), TT_EXPLICIT);
  l->on_load_end(l, give(broken), give(broken_frame), 200);
  // A start with a null frame is ignored, so it adds nothing after the two reports above.
  l->on_load_start(l, give(page), nullptr, TT_EXPLICIT);
  // Exactly two entries: only the parsable page's start and end are heard, in call order.
  EXPECT_THAT(heard,
              ElementsAre("https://example.test/a started", "https://example.test/a finished"));
  // Even a 200 end on the unparsable page runs no script in its frame.
  EXPECT_THAT(scripts_run(broken_frame.get()), IsEmpty());
}

TEST_F(PageHandlers, InitScriptsRunInForeignPagesThatLoadedWithA2xxStatus) {
  ClientPayload payload = client_payload();
  // Both scripts appear in every expected list whatever their boolean field holds, and they run in
  // the order given; the hash field is left empty.
  payload.init_scripts = std::make_shared<const std::vector<ScriptWithHash>>(
      std::vector<ScriptWithHash>{{"first()", true, ""}, {"second()", false, ""}});
  auto client = adopt(make_client(payload));
  auto load = adopt(client.get()->get_load_handler(client.get()));
  cef_load_handler_t* l = load.get();

  struct Case {
    std::string url;
    int status;
    std::vector<std::string> scripts;
  };
  const Case cases[] = {
      {"https://example.test/",
       200,
       {"first() @ https://__wendra_init_script__:0",
        "second() @ https://__wendra_init_script__:0"}},
      {"http://example.test/x",
       299,
       {"first() @ http://__wendra_init_script__:0", "second() @ http://__wendra_init_script__:0"}},
      {"https://example.test/", 404, {}},
      {"https://example.test/", 0, {}},
      {"https://example.test/", 300, {}},
      {"https://example.test/", 199, {}},
      // Served by the web view's own protocols: the scripts are in the page already.
      {"http://wendra.localhost/index.html", 200, {}},
      {"http://ipc.localhost:9/cmd", 200, {}},
      // Same host, other scheme: not served by the web view's protocols.
      {"https://wendra.localhost/index.html",
       200,
       {"first() @ https://__wendra_init_script__:0",
        "second() @ https://__wendra_init_script__:0"}},
      {"about:blank",
       200,
       {"first() @ about://__wendra_init_script__:0",
        "second() @ about://__wendra_init_script__:0"}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh page and frame, so recorded calls from one case cannot leak into the
    // next.
    auto page = browser({.url = c.url});
    auto frame = adopt(cef_sim::make_frame(page.get()));
    // Only the load end is sent: the init scripts do not need a preceding load start.
    l->on_load_end(l, give(page), give(frame), c.status);
    EXPECT_EQ(scripts_run(frame.get()), c.scripts) << c.url << " " << c.status;
  }
}

TEST_F(PageHandlers, TitleObserverGetsEveryTitleTheEmptyOneIncluded) {
  std::vector<std::string> titles;
  ClientPayload payload = client_payload();
  payload.title_observer =
      share_callable(wendra::TitleObserver([&](std::string title) { titles.push_back(title); }));
  auto client = adopt(make_client(payload));
  auto display = adopt(client.get()->get_display_handler(client.get()));
  cef_display_handler_t* d = display.get();
  auto page = browser();
  // The title holds non-ASCII UTF-8 bytes; the expectation requires them to reach the observer
  // unchanged.
  const EngineString title("Orbel Sigmo \xEC\x95\x88\xEB\x85\x95");
  const EngineString empty("");
  d->on_title_change(d, give(page), title.get());
  // An empty title is reported as empty text.
  d->on_title_change(d, give(page), empty.get());
  // A null title pointer produces no report at all, so the observer sees two titles, not three.
  d->on_title_change(d, give(page), nullptr);
  EXPECT_THAT(titles, ElementsAre("Orbel Sigmo \xEC\x95\x88\xEB\x85\x95", ""));
}

// A lone surrogate, as a page can put in a title or a download's name, cannot become text: the
// observers get empty text, never a replacement character.
TEST_F(PageHandlers, UnconvertibleTitleAndSuggestedNameReadAsEmptyText) {
  std::vector<std::string> heard;
  ClientPayload payload = client_payload();
  payload.title_observer = share_callable(
      wendra::TitleObserver([&](std::string title) { heard.push_back("title " + title); }));
  payload.download_observer =
      share_callable(std::function<bool(wendra::DownloadEvent&)>([&](wendra::DownloadEvent& event) {
        heard.push_back("destination " +
                        std::get<wendra::DownloadEvent::Requested>(event.kind).destination);
        // Declining the download leaves the engine's callback without a cont call, as the download
        // test below shows.
        return false;
      }));
  auto client = adopt(make_client(payload));
  auto display = adopt(client.get()->get_display_handler(client.get()));
  auto downloads = adopt(client.get()->get_download_handler(client.get()));
  auto page = browser();
  // A low surrogate with no high surrogate before it.
  const std::u16string title = u"Orbel \xDC00Sigmo";
  // A high surrogate with no low surrogate after it.
  const std::u16string name = u"result\xD800.svg";
  const cef_string_t title_string = testing_support::borrowed_string(title);
  const cef_string_t name_string = testing_support::borrowed_string(name);

  display.get()->on_title_change(display.get(), give(page), &title_string);
  cef_sim::DownloadItemSpec item_spec;
  item_spec.url = "http://wendra.localhost/file.bin";
  auto item = adopt(cef_sim::make_download_item(item_spec));
  auto callback = adopt(cef_sim::make_before_download_callback());
  // The slot answers 1 even though the observer declined; it is the parsable item URL that makes
  // the answer 1, not the observer's choice.
  EXPECT_EQ(downloads.get()->on_before_download(downloads.get(), give(page), give(item),
                                                &name_string, give(callback)),
            1);
  // Each observer ran once and got empty text after its prefix: the unconvertible strings are
  // neither dropped as events nor replaced character by character.
  EXPECT_THAT(heard, ElementsAre("title ", "destination "));
}

TEST_F(PageHandlers, DeveloperToolsKeysAreSwallowedUnlessAllowed) {
  struct Case {
    cef_key_event_type_t type;
    int key;
    std::uint32_t modifiers;
    bool consumed;
  };
  const std::uint32_t kCtrlShift = EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN;
  // Only raw key-down events are swallowed. Key 0x7B is swallowed with any modifiers; 0x49 needs
  // both control and shift, and an extra alt does not matter; control alone, shift alone or
  // another key with control and shift passes through.
  const Case cases[] = {
      {KEYEVENT_RAWKEYDOWN, 0x7B, 0, true},
      {KEYEVENT_RAWKEYDOWN, 0x7B, EVENTFLAG_ALT_DOWN, true},
      {KEYEVENT_RAWKEYDOWN, 0x49, kCtrlShift, true},
      {KEYEVENT_RAWKEYDOWN, 0x49, kCtrlShift | EVENTFLAG_ALT_DOWN, true},
      {KEYEVENT_RAWKEYDOWN, 0x49, EVENTFLAG_CONTROL_DOWN, false},
      {KEYEVENT_RAWKEYDOWN, 0x49, EVENTFLAG_SHIFT_DOWN, false},
      {KEYEVENT_RAWKEYDOWN, 0x41, kCtrlShift, false},
      {KEYEVENT_KEYDOWN, 0x7B, 0, false},
      {KEYEVENT_KEYUP, 0x7B, 0, false},
      {KEYEVENT_CHAR, 0x7B, 0, false},
  };
  ClientPayload allowed = client_payload();
  allowed.developer_tools_allowed = true;
  // The locked client uses the default payload, which leaves developer tools disallowed.
  auto locked_client = adopt(make_client(client_payload()));
  auto open_client = adopt(make_client(allowed));
  auto locked = adopt(locked_client.get()->get_keyboard_handler(locked_client.get()));
  auto open = adopt(open_client.get()->get_keyboard_handler(open_client.get()));
  auto page = browser();
  for (const Case& c : cases) {
    // Aggregate initialization fills the leading fields in declaration order and zeroes the rest.
    const cef_key_event_t event{c.type, c.modifiers, c.key, 0, 0};
    // Reset for each case so that a 1 left by an earlier consumed key cannot hide a handler that
    // never writes the flag.
    int shortcut = 0;
    EXPECT_EQ(locked.get()->on_pre_key_event(locked.get(), give(page), &event, nullptr, &shortcut),
              c.consumed ? 1 : 0)
        << c.key << " " << c.modifiers << " type " << c.type;
    // When the handler swallows a key it also marks it as a keyboard shortcut through the out
    // pointer.
    EXPECT_EQ(shortcut, c.consumed ? 1 : 0);
    // The same answer must come with a null shortcut pointer, so the handler writes the flag only
    // when one is given.
    EXPECT_EQ(locked.get()->on_pre_key_event(locked.get(), give(page), &event, nullptr, nullptr),
              c.consumed ? 1 : 0);
    shortcut = 0;
    // With developer tools allowed, no case is swallowed and the shortcut flag is left at 0.
    EXPECT_EQ(open.get()->on_pre_key_event(open.get(), give(page), &event, nullptr, &shortcut), 0);
    EXPECT_EQ(shortcut, 0);
  }
}

TEST_F(PageHandlers, LastMenuEntryIsRemovedUnlessDeveloperToolsAreAllowed) {
  ClientPayload allowed = client_payload();
  allowed.developer_tools_allowed = true;
  auto locked_client = adopt(make_client(client_payload()));
  auto open_client = adopt(make_client(allowed));
  auto locked = adopt(locked_client.get()->get_context_menu_handler(locked_client.get()));
  auto open = adopt(open_client.get()->get_context_menu_handler(open_client.get()));
  auto page = browser();
  auto frame = adopt(cef_sim::make_frame(page.get()));
  auto params = adopt(cef_sim::make_context_menu_params());

  // Five entries, so the last one sits at index 4.
  auto menu = adopt(cef_sim::make_menu_model({"Back", "Forward", "Reload", "Print", "Inspect"}));
  locked.get()->on_before_context_menu(locked.get(), give(page), give(frame), give(params),
                                       give(menu));
  EXPECT_EQ(menu.get()->get_count(menu.get()), 4u);
  // The removal is by index, count minus one: with five entries that is "remove_at 4".
  EXPECT_THAT(calls_on(menu.get()), testing::Contains("remove_at 4"));
  auto empty = adopt(cef_sim::make_menu_model({}));
  // An empty menu keeps its count of 0: there is no last entry to remove, and count minus one is
  // never used as an index.
  locked.get()->on_before_context_menu(locked.get(), give(page), give(frame), give(params),
                                       give(empty));
  EXPECT_EQ(empty.get()->get_count(empty.get()), 0u);
  auto full = adopt(cef_sim::make_menu_model({"Back", "Inspect"}));
  // The allowed client leaves the menu untouched, so both entries stay.
  open.get()->on_before_context_menu(open.get(), give(page), give(frame), give(params), give(full));
  EXPECT_EQ(full.get()->get_count(full.get()), 2u);
}

TEST_F(PageHandlers, OnlyTheWebViewsOwnOriginsGetPermissions) {
  auto client = adopt(make_client(client_payload()));
  auto handler = adopt(client.get()->get_permission_handler(client.get()));
  cef_permission_handler_t* p = handler.get();
  auto page = browser();
  auto frame = adopt(cef_sim::make_frame(page.get()));

  struct Media {
    std::string origin;
    std::uint32_t requested;
    int answer;
    std::vector<std::string> calls; // on the callback, before its release
  };
  // The own origins are http on wendra.localhost, with or without a trailing slash, and
  // ipc.localhost with a port. They get exactly the requested bits, so 1|2|8 continues with 11.
  // Any other origin, the https scheme on the same host, a user part in the URL and an empty
  // origin are all answered 1 with cont 0, which grants nothing.
  const Media media[] = {
      {"http://wendra.localhost/", 2, 1, {"cont 2"}},
      {"http://wendra.localhost", 1 | 2 | 8, 1, {"cont 11"}},
      {"http://ipc.localhost:4000", 1, 1, {"cont 1"}},
      {"http://wendra.localhost/", 8, 0, {}}, // desktop only: the engine's default
      {"https://wendra.localhost/", 2, 1, {"cont 0"}},
      {"https://evil.test/", 1 | 2, 1, {"cont 0"}},
      {"https://evil.test/", 8, 1, {"cont 0"}},
      {"http://user@wendra.localhost/", 2, 1, {"cont 0"}},
      {"", 2, 1, {"cont 0"}},
  };
  for (const Media& m : media) {
    auto callback = adopt(cef_sim::make_media_access_callback(m.requested));
    const EngineString origin(m.origin);
    // The answer is 1 when the handler settles the request itself and 0 when it leaves it to the
    // engine, as for bit 8 alone from an own origin.
    EXPECT_EQ(p->on_request_media_access_permission(p, give(page), give(frame), origin.get(),
                                                    m.requested, give(callback)),
              m.answer)
        << m.origin;
    // Every case, the unanswered one included, ends with exactly one release of the callback
    // reference the slot was given.
    std::vector<std::string> expected = {"add_ref"}; // the reference handed to the slot
    expected.insert(expected.end(), m.calls.begin(), m.calls.end());
    expected.push_back("release");
    EXPECT_EQ(calls_on(callback.get()), expected) << m.origin << " " << m.requested;
  }

  struct Prompt {
    std::string origin;
    std::string call;
  };
  // Prompts follow the same origin rule with the opposite numbers: cont 0 accepts and cont 1
  // denies. The last case shows that the host must match in full; a host that only begins with
  // wendra.localhost is denied.
  const Prompt prompts[] = {
      {"http://wendra.localhost/", "cont 0"}, // accept
      {"https://example.test/", "cont 1"},    // deny
      {"http://wendra.localhost.evil.test/", "cont 1"},
  };
  for (const Prompt& prompt : prompts) {
    auto callback = adopt(cef_sim::make_permission_prompt_callback());
    const EngineString origin(prompt.origin);
    // The prompt id and the permission bits are fixed, so only the origin changes the outcome; the
    // slot answers 1 in every case.
    EXPECT_EQ(p->on_show_permission_prompt(p, give(page), 7, origin.get(), 0x40, give(callback)),
              1);
    EXPECT_THAT(calls_on(callback.get()), ElementsAre("add_ref", prompt.call, "release"))
        << prompt.origin;
  }
}

TEST_F(PageHandlers, DownloadObserverDecidesThePathAndHearsTheEnd) {
  std::vector<std::string> heard;
  bool go_on = true;
  std::string destination_override;
  ClientPayload payload = client_payload();
  payload.download_observer =
      share_callable(std::function<bool(wendra::DownloadEvent&)>([&](wendra::DownloadEvent& event) {
        if (auto* requested = std::get_if<wendra::DownloadEvent::Requested>(&event.kind)) {
          heard.push_back("requested " + requested->url.href() + " " + requested->destination);
          if (!destination_override.empty()) {
            requested->destination = destination_override;
          }
          return go_on;
        }
        const auto& finished = std::get<wendra::DownloadEvent::Finished>(event.kind);
        heard.push_back("finished " + finished.url.href() + " " + finished.path.value_or("<none>") +
                        (finished.success ? " ok" : " failed"));
        return true;
      }));
  auto client = adopt(make_client(payload));
  auto handler = adopt(client.get()->get_download_handler(client.get()));
  cef_download_handler_t* w = handler.get();
  auto page = browser();
  const EngineString suggested("result.svg");

  // Builds an item whose URL, completion, cancellation and full path are set from the arguments; a
  // missing URL or path stays unset.
  auto spec = [](std::optional<std::string> url, bool complete, bool canceled,
                 std::optional<std::string> full_path) {
    cef_sim::DownloadItemSpec item;
    item.url = std::move(url);
    item.complete = complete;
    item.canceled = canceled;
    item.full_path = std::move(full_path);
    return item;
  };
  const std::string file = "http://wendra.localhost/file.bin";
  // Returns the slot's answer together with every call recorded on the callback, including the
  // slot's own add_ref and release.
  auto before = [&](cef_sim::DownloadItemSpec spec) {
    auto item = adopt(cef_sim::make_download_item(std::move(spec)));
    auto callback = adopt(cef_sim::make_before_download_callback());
    const int answer =
        w->on_before_download(w, give(page), give(item), suggested.get(), give(callback));
    return std::make_pair(answer, calls_on(callback.get()));
  };
  // With no override, the suggested name becomes the destination, and the trailing 0 is the second
  // argument of cont.
  EXPECT_EQ(before(spec(file, false, false, {})),
            std::make_pair(1, std::vector<std::string>{"add_ref", "cont result.svg 0", "release"}));
  // The override stays set for the cases after this one too; only the go_on case below keeps it
  // from reaching a cont call.
  destination_override = "/home/user/out.svg";
  EXPECT_EQ(before(spec(file, false, false, {})),
            std::make_pair(
                1, std::vector<std::string>{"add_ref", "cont /home/user/out.svg 0", "release"}));
  go_on = false;
  // A declined request still answers 1 but never calls cont, so the engine is left without a path.
  EXPECT_EQ(before(spec(file, false, false, {})),
            std::make_pair(1, std::vector<std::string>{"add_ref", "release"}));
  // An unparsable URL and a missing URL both answer 0 and never reach the observer, which is why
  // the log holds only three requests.
  EXPECT_EQ(before(spec("not a url", false, false, {})),
            std::make_pair(0, std::vector<std::string>{"add_ref", "release"}));
  EXPECT_EQ(before(spec(std::nullopt, false, false, {})),
            std::make_pair(0, std::vector<std::string>{"add_ref", "release"}));

  auto updated = [&](cef_sim::DownloadItemSpec spec) {
    auto item = adopt(cef_sim::make_download_item(std::move(spec)));
    auto callback = adopt(cef_sim::make_download_item_callback());
    // The update slot has no answer; its effect shows only in what the observer logs.
    w->on_download_updated(w, give(page), give(item), give(callback));
  };
  updated(spec(file, false, false, "/tmp/running")); // progress: nothing
  updated(spec(file, true, false, "/tmp/result.svg"));
  // A canceled item is reported as failed, keeping its path.
  updated(spec(file, false, true, "/tmp/partial"));
  updated(spec(file, false, true, std::nullopt));
  // When complete and canceled are both set, the finish is reported as failed.
  updated(spec(file, true, true, "/tmp/x"));
  updated(spec("::", true, false, "/tmp/y")); // unparsable: nothing
  EXPECT_THAT(heard, ElementsAre("requested http://wendra.localhost/file.bin result.svg",
                                 "requested http://wendra.localhost/file.bin result.svg",
                                 "requested http://wendra.localhost/file.bin result.svg",
                                 "finished http://wendra.localhost/file.bin /tmp/result.svg ok",
                                 "finished http://wendra.localhost/file.bin /tmp/partial failed",
                                 "finished http://wendra.localhost/file.bin <none> failed",
                                 "finished http://wendra.localhost/file.bin /tmp/x failed"));
}

} // namespace
} // namespace runtime
