// The handler-object block and the client: reference counting, the getters, and a sweep that
// calls every slot of every handler the client hands out, the way the engine does, checking that
// each object argument is released exactly once and nothing is left behind.
#include "handler_fixture.h"

#include "runtime/cef_impl/app_url.h"
#include "runtime/cef_impl/browser_view_delegate.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/request_handler/request_handler.h"

#include <gmock/gmock.h>

#include <cstddef>
#include <memory>

namespace runtime {
namespace {

using testing_support::adopt;
using testing_support::calls_on;
using testing_support::count_calls;
using testing_support::give;
using testing_support::HandlerTest;

using HandlerObjects = HandlerTest;

// A simulated object with only the reference-counted base, for slot arguments the handlers only
// have to release; its single reference is adopted by the caller.
template <class T> EngineRef<T> base_object(const char* type) {
  return adopt(static_cast<T*>(cef_sim::make_base_object(type)));
}

// `token` is the payload, so use_count tells whether the block still holds its copy: 2 while the
// block lives, 1 after the payload is destroyed.
TEST_F(HandlerObjects, CountingEntriesDestroyThePayloadOnceAtTheLastRelease) {
  auto token = std::make_shared<int>(0); // the payload; its holders tell whether it lives
  cef_task_t* task = make_handler(cef_task_t{}, token);
  cef_base_ref_counted_t& base = task->base;
  EXPECT_EQ(base.size, sizeof(cef_task_t));
  EXPECT_EQ(base.has_one_ref(&base), 1);
  base.add_ref(&base);
  EXPECT_EQ(base.has_one_ref(&base), 0);
  EXPECT_EQ(base.has_at_least_one_ref(&base), 1);
  // Two references become one: release answers 0, the payload stays alive, and has_one_ref turns
  // true again.
  EXPECT_EQ(base.release(&base), 0);
  EXPECT_EQ(token.use_count(), 2);
  EXPECT_EQ(base.has_one_ref(&base), 1);
  // The last release answers 1 and destroys the payload, dropping the owner count to 1.
  EXPECT_EQ(base.release(&base), 1);
  EXPECT_EQ(token.use_count(), 1);
}

// With title and download observers set, each of the eight getters checked below must answer a
// fresh object on every call, carrying one reference that belongs to the caller.
TEST_F(HandlerObjects, ImplementedGettersBuildANewObjectEachTimeWithOneReference) {
  ClientPayload payload = client_payload();
  payload.title_observer = share_callable(wendra::TitleObserver([](std::string) {}));
  payload.download_observer = share_callable(
      std::function<bool(wendra::DownloadEvent&)>([](wendra::DownloadEvent&) { return true; }));
  auto client = adopt(make_client(std::move(payload)));
  cef_client_t* c = client.get();

  // Two calls must give two distinct objects, and releasing the first must leave the second with
  // exactly one reference, so the two objects share no count.
  auto check = [&](auto getter, const char* name) {
    auto first = adopt((c->*getter)(c));
    auto second = adopt((c->*getter)(c));
    ASSERT_TRUE(first && second) << name;
    EXPECT_NE(first.get(), second.get()) << name;
    auto* base = engine_base(first.get());
    EXPECT_EQ(base->has_one_ref(base), 1) << name;
    first.reset();
    auto* other = engine_base(second.get());
    EXPECT_EQ(other->has_one_ref(other), 1) << name;
  };
  check(&cef_client_t::get_context_menu_handler, "context menu");
  check(&cef_client_t::get_display_handler, "display");
  check(&cef_client_t::get_download_handler, "download");
  check(&cef_client_t::get_permission_handler, "permission");
  check(&cef_client_t::get_keyboard_handler, "keyboard");
  check(&cef_client_t::get_life_span_handler, "life span");
  check(&cef_client_t::get_load_handler, "load");
  check(&cef_client_t::get_request_handler, "request");
  // After every handler has been made and released, the client still holds only the test's
  // reference; a handler keeping a reference on the client would show up here.
  auto* base = engine_base(c);
  EXPECT_EQ(base->has_one_ref(base), 1) << "the handlers hold no reference on the client";
}

// The plain payload has no title or download observer, so the display and download getters answer
// null, just like the getters for handler kinds the client does not provide.
TEST_F(HandlerObjects, UnimplementedGettersAndAbsentObserversAnswerNone) {
  auto client = adopt(make_client(client_payload()));
  cef_client_t* c = client.get();
  EXPECT_EQ(c->get_display_handler(c), nullptr);
  EXPECT_EQ(c->get_download_handler(c), nullptr);
  EXPECT_EQ(c->get_audio_handler(c), nullptr);
  EXPECT_EQ(c->get_command_handler(c), nullptr);
  EXPECT_EQ(c->get_dialog_handler(c), nullptr);
  EXPECT_EQ(c->get_drag_handler(c), nullptr);
  EXPECT_EQ(c->get_find_handler(c), nullptr);
  EXPECT_EQ(c->get_focus_handler(c), nullptr);
  EXPECT_EQ(c->get_frame_handler(c), nullptr);
  EXPECT_EQ(c->get_jsdialog_handler(c), nullptr);
  EXPECT_EQ(c->get_print_handler(c), nullptr);
  EXPECT_EQ(c->get_render_handler(c), nullptr);
}

TEST_F(HandlerObjects, ProcessMessagesReleaseOnlyTheObjectsGivenAndAreNotHandled) {
  auto client = adopt(make_client(client_payload()));
  cef_client_t* c = client.get();
  auto b = browser();
  auto frame = adopt(cef_sim::make_frame(b.get()));
  auto message = adopt(cef_sim::make_process_message());
  // The three mask bits choose which of browser, frame and message are handed over; for example,
  // mask 5 gives the browser and the message and a null frame. Every combination must answer 0 and
  // release exactly what was given.
  for (int mask = 0; mask < 8; ++mask) {
    expect_balanced(
        [&] {
          EXPECT_EQ(c->on_process_message_received(c, (mask & 1) ? give(b) : nullptr,
                                                   (mask & 2) ? give(frame) : nullptr, PID_RENDERER,
                                                   (mask & 4) ? give(message) : nullptr),
                    0);
        },
        "process message " + std::to_string(mask));
  }
}

// The start URL counts as an app URL only when its scheme equals the custom scheme, its host is in
// the list, and it carries no user name or password; port, path and query do not matter.
TEST_F(HandlerObjects, AppUrlIsTheStartUrlOnlyForTheWebViewsOwnPages) {
  const std::vector<std::string> hosts = {"wendra.localhost", "ipc.localhost"};
  struct Case {
    std::optional<std::string> start_url;
    std::string scheme;
    bool app;
  };
  const Case cases[] = {
      {"http://wendra.localhost/index.html", "http", true},
      {"http://ipc.localhost:8080/x?y", "http", true},
      {"https://wendra.localhost/index.html", "https", true},
      {"https://wendra.localhost/index.html", "http", false},
      {"http://wendra.localhost/index.html", "https", false},
      {"http://user@wendra.localhost/", "http", false},
      {"http://:secret@wendra.localhost/", "http", false},
      {"http://other.localhost/", "http", false},
      {"http://WENDRA.localhost/", "http", true}, // the parser lowers the host
      {"wendra://localhost/", "wendra", false},
      {"index.html", "http", false},
      {"", "http", false},
      {std::nullopt, "http", false},
  };
  for (const Case& c : cases) {
    // For example, an https URL under the http scheme fails, an upper-case host matches once
    // lowered, and a relative, empty or absent URL never matches.
    EXPECT_EQ(matches_url_list(c.start_url, hosts, c.scheme).has_value(), c.app)
        << c.start_url.value_or("<none>") << " under " << c.scheme;
  }
}

TEST_F(HandlerObjects, RendererTerminationWritesOneLineOnlyWithABrowser) {
  ClientPayload payload = client_payload();
  // The https start URL lies outside the custom hosts, so termination only logs and asks for no
  // recovery.
  payload.start_url = "https://example.test/"; // no app URL: no recovery is asked for
  auto client = adopt(make_client(payload));
  auto handler = adopt(client.get()->get_request_handler(client.get()));
  cef_request_handler_t* r = handler.get();
  auto b = browser({.id = 7});
  const EngineString error("renderer gone");
  testing::internal::CaptureStderr();
  r->on_render_process_terminated(r, give(b), TS_PROCESS_CRASHED, -11, error.get());
  // This call has no browser, so it writes nothing; only the first call produces the single line
  // expected below.
  r->on_render_process_terminated(r, nullptr, TS_PROCESS_OOM, 1, error.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[wendra-cef] renderer terminated: browser_id=7 "
            "status=TerminationStatus(TS_PROCESS_CRASHED) error_code=-11\n");
}

// Known values print under their enumerator name, others as a number inside the same wrapper.
TEST_F(HandlerObjects, TerminationStatusNamesTheEnumeration) {
  EXPECT_EQ(termination_status_text(TS_PROCESS_CRASHED), "TerminationStatus(TS_PROCESS_CRASHED)");
  EXPECT_EQ(termination_status_text(TS_NUM_VALUES), "TerminationStatus(TS_NUM_VALUES)");
  EXPECT_EQ(termination_status_text(9),
            "TerminationStatus(9)");
}

// Every slot of every handler the client hands out, with every object argument present: each
// reference handed over comes back exactly once.
TEST_F(HandlerObjects, EverySlotReleasesEachObjectArgumentOnce) {
  // All observers and the popup decider are set, so every getter answers a handler; without a
  // start URL no navigation watchdog starts during the sweep.
  ClientPayload payload = client_payload();
  payload.start_url = std::nullopt; // no watchdog
  payload.load_observer =
      share_callable(wendra::LoadObserver([](sigmo::Url, wendra::LoadPhase) {}));
  payload.title_observer = share_callable(wendra::TitleObserver([](std::string) {}));
  payload.popup_decider =
      share_callable(wendra::PopupDecider([](sigmo::Url, wendra::WindowFeatures) { return 0; }));
  payload.download_observer = share_callable(
      std::function<bool(wendra::DownloadEvent&)>([](wendra::DownloadEvent&) { return true; }));
  auto client = adopt(make_client(std::move(payload)));
  cef_client_t* c = client.get();

  // One stand-alone object of each argument type, made once. Each give() hands the slot a fresh
  // reference, so every call must release exactly what it received.
  auto b = browser({.url = "https://example.test/"});
  auto popup = browser({.popup = true});
  auto frame = adopt(cef_sim::make_frame(b.get()));
  auto request = adopt(cef_sim::make_request({}));
  auto response = adopt(cef_sim::make_response());
  auto callback = adopt(cef_sim::make_callback());
  auto menu = adopt(cef_sim::make_menu_model({"Back", "Inspect"}));
  auto params = adopt(cef_sim::make_context_menu_params());
  auto media = adopt(cef_sim::make_media_access_callback());
  auto prompt = adopt(cef_sim::make_permission_prompt_callback());
  cef_sim::DownloadItemSpec item_spec;
  item_spec.complete = true;
  item_spec.full_path = "/tmp/f";
  auto item = adopt(cef_sim::make_download_item(item_spec));
  auto before_download = adopt(cef_sim::make_before_download_callback());
  auto item_callback = adopt(cef_sim::make_download_item_callback());
  auto dictionary = adopt(cef_sim::make_dictionary());
  // The handlers only release these arguments, so a bare reference-counted object is enough.
  auto run_menu = base_object<cef_run_context_menu_callback_t>("cef_run_context_menu_callback_t");
  auto quick_menu = base_object<cef_run_quick_menu_callback_t>("cef_run_quick_menu_callback_t");
  auto auth = base_object<cef_auth_callback_t>("cef_auth_callback_t");
  auto ssl = base_object<cef_sslinfo_t>("cef_sslinfo_t");
  auto unresponsive =
      base_object<cef_unresponsive_process_callback_t>("cef_unresponsive_process_callback_t");
  auto select = base_object<cef_select_client_certificate_callback_t>(
      "cef_select_client_certificate_callback_t");
  auto cert1 = adopt(cef_sim::make_certificate());
  auto cert2 = adopt(cef_sim::make_certificate());
  auto cert3 = adopt(cef_sim::make_certificate());
  const EngineString url("https://example.test/popup");
  const EngineString text("text");

  auto load = adopt(c->get_load_handler(c));
  cef_load_handler_t* l = load.get();
  expect_balanced([&] { l->on_loading_state_change(l, give(b), 1, 0, 0); }, "loading state");
  expect_balanced([&] { l->on_load_start(l, give(b), give(frame), TT_EXPLICIT); }, "load start");
  expect_balanced([&] { l->on_load_end(l, give(b), give(frame), 200); }, "load end");
  expect_balanced(
      [&] { l->on_load_error(l, give(b), give(frame), ERR_ABORTED, text.get(), url.get()); },
      "load error");

  auto display = adopt(c->get_display_handler(c));
  cef_display_handler_t* d = display.get();
  cef_rect_t rect{};
  cef_size_t size{};
  cef_string_t tooltip{};
  // The test owns the icon list and frees it after the display calls; the slot only reads it.
  cef_string_list_t icons = cef_string_list_alloc();
  expect_balanced([&] { d->on_address_change(d, give(b), give(frame), url.get()); }, "address");
  expect_balanced([&] { d->on_title_change(d, give(b), text.get()); }, "title");
  expect_balanced([&] { d->on_favicon_urlchange(d, give(b), icons); }, "favicon");
  expect_balanced([&] { d->on_fullscreen_mode_change(d, give(b), 1); }, "fullscreen");
  // The tooltip, cursor, auto-resize, bounds and root-rect slots answer 0, leaving those decisions
  // to the engine.
  expect_balanced([&] { EXPECT_EQ(d->on_tooltip(d, give(b), &tooltip), 0); }, "tooltip");
  expect_balanced([&] { d->on_status_message(d, give(b), text.get()); }, "status");
  expect_balanced(
      [&] {
        EXPECT_EQ(d->on_console_message(d, give(b), LOGSEVERITY_DEFAULT, text.get(), url.get(), 3),
                  0);
      },
      "console");
  expect_balanced([&] { EXPECT_EQ(d->on_auto_resize(d, give(b), &size), 0); }, "auto resize");
  expect_balanced([&] { d->on_loading_progress_change(d, give(b), 0.5); }, "progress");
  expect_balanced([&] { EXPECT_EQ(d->on_cursor_change(d, give(b), nullptr, 1), 0); }, "cursor");
  expect_balanced([&] { d->on_media_access_change(d, give(b), 1, 1); }, "media access");
  expect_balanced([&] { EXPECT_EQ(d->on_contents_bounds_change(d, give(b), &rect), 0); }, "bounds");
  expect_balanced([&] { EXPECT_EQ(d->get_root_window_screen_rect(d, give(b), &rect), 0); },
                  "root rect");
  cef_string_list_free(icons);

  auto requests = adopt(c->get_request_handler(c));
  cef_request_handler_t* r = requests.get();
  int disable_default = 0;
  // on_before_browse answers 0, so navigation goes on; the request and frame references still have
  // to come back.
  expect_balanced(
      [&] { EXPECT_EQ(r->on_before_browse(r, give(b), give(frame), give(request), 1, 0), 0); },
      "before browse");
  expect_balanced(
      [&] {
        EXPECT_EQ(r->on_open_urlfrom_tab(r, give(b), give(frame), url.get(),
                                         CEF_WOD_NEW_FOREGROUND_TAB, 1),
                  0);
      },
      "open from tab");
  expect_balanced(
      [&] {
        EXPECT_EQ(r->get_auth_credentials(r, give(b), url.get(), 0, text.get(), 80, text.get(),
                                          text.get(), give(auth)),
                  0);
      },
      "auth");
  expect_balanced(
      [&] {
        EXPECT_EQ(
            r->on_certificate_error(r, give(b), ERR_ABORTED, url.get(), give(ssl), give(callback)),
            0);
      },
      "certificate error");
  expect_balanced(
      [&] {
        // Each certificate in the array is a reference handed over on its own, so all three must
        // be released along with the browser and the callback.
        cef_x509_certificate_t* certificates[] = {give(cert1), give(cert2), give(cert3)};
        EXPECT_EQ(r->on_select_client_certificate(r, give(b), 0, text.get(), 443, 3, certificates,
                                                  give(select)),
                  0);
      },
      "client certificate");
  expect_balanced([&] { r->on_render_view_ready(r, give(b)); }, "render view ready");
  expect_balanced(
      [&] { EXPECT_EQ(r->on_render_process_unresponsive(r, give(b), give(unresponsive)), 0); },
      "unresponsive");
  expect_balanced([&] { r->on_render_process_responsive(r, give(b)); }, "responsive");
  expect_balanced(
      [&] { r->on_render_process_terminated(r, give(b), TS_PROCESS_CRASHED, 1, text.get()); },
      "terminated");
  expect_balanced([&] { r->on_document_available_in_main_frame(r, give(b)); },
                  "document available");
  expect_balanced(
      [&] {
        // The resource request handler is a pass-through. Every slot gives the default answer:
        // null filter, resource handler and cookie filter, RV_CONTINUE, and `allow` unchanged.
        auto pass = adopt(r->get_resource_request_handler(r, give(b), give(frame), give(request), 1,
                                                          0, url.get(), &disable_default));
        ASSERT_TRUE(pass);
        cef_resource_request_handler_t* p = pass.get();
        EXPECT_EQ(p->get_cookie_access_filter(p, give(b), give(frame), give(request)), nullptr);
        EXPECT_EQ(
            p->on_before_resource_load(p, give(b), give(frame), give(request), give(callback)),
            RV_CONTINUE);
        EXPECT_EQ(p->get_resource_handler(p, give(b), give(frame), give(request)), nullptr);
        cef_string_t new_url{};
        p->on_resource_redirect(p, give(b), give(frame), give(request), give(response), &new_url);
        EXPECT_EQ(p->on_resource_response(p, give(b), give(frame), give(request), give(response)),
                  0);
        EXPECT_EQ(
            p->get_resource_response_filter(p, give(b), give(frame), give(request), give(response)),
            nullptr);
        p->on_resource_load_complete(p, give(b), give(frame), give(request), give(response),
                                     UR_SUCCESS, 10);
        int allow = 1;
        p->on_protocol_execution(p, give(b), give(frame), give(request), &allow);
        EXPECT_EQ(allow, 1);
      },
      "resource request pass-through");
  // The default handling stays enabled.
  EXPECT_EQ(disable_default, 0);
  // The callback handed to the resource and certificate slots is never continued; continuing is
  // left to the engine.
  EXPECT_THAT(calls_on(callback.get()), testing::Not(testing::Contains("cont")));

  auto keys = adopt(c->get_keyboard_handler(c));
  cef_keyboard_handler_t* k = keys.get();
  cef_key_event_t f12{KEYEVENT_RAWKEYDOWN, 0, 0x7B, 0, 0};
  int shortcut = 0;
  // The pre-key slot answers 1 for this raw key-down, while the ordinary key slot answers 0.
  expect_balanced([&] { EXPECT_EQ(k->on_pre_key_event(k, give(b), &f12, nullptr, &shortcut), 1); },
                  "pre key");
  expect_balanced([&] { EXPECT_EQ(k->on_key_event(k, give(b), &f12, nullptr), 0); }, "key");

  auto menus = adopt(c->get_context_menu_handler(c));
  cef_context_menu_handler_t* m = menus.get();
  cef_point_t point{};
  expect_balanced(
      [&] { m->on_before_context_menu(m, give(b), give(frame), give(params), give(menu)); },
      "before menu");
  // run_context_menu answers 0, so the engine shows its own menu; the menu model, params and
  // callback references must still be released.
  expect_balanced(
      [&] {
        EXPECT_EQ(
            m->run_context_menu(m, give(b), give(frame), give(params), give(menu), give(run_menu)),
            0);
      },
      "run menu");
  expect_balanced(
      [&] {
        EXPECT_EQ(m->on_context_menu_command(m, give(b), give(frame), give(params), 1, 0), 0);
      },
      "menu command");
  expect_balanced([&] { m->on_context_menu_dismissed(m, give(b), give(frame)); }, "menu dismissed");
  // The quick-menu slots likewise answer 0 and release the point-free arguments they were handed.
  expect_balanced(
      [&] {
        EXPECT_EQ(m->run_quick_menu(m, give(b), give(frame), &point, &size, 0, give(quick_menu)),
                  0);
      },
      "quick menu");
  expect_balanced([&] { EXPECT_EQ(m->on_quick_menu_command(m, give(b), give(frame), 1, 0), 0); },
                  "quick command");
  expect_balanced([&] { m->on_quick_menu_dismissed(m, give(b), give(frame)); }, "quick dismissed");

  auto permissions = adopt(c->get_permission_handler(c));
  cef_permission_handler_t* p = permissions.get();
  const EngineString origin("http://wendra.localhost/");
  // With a browser and a callback present, both permission slots answer 1, meaning they handle the
  // request.
  expect_balanced(
      [&] {
        EXPECT_EQ(p->on_request_media_access_permission(p, give(b), give(frame), origin.get(), 1,
                                                        give(media)),
                  1);
      },
      "media");
  expect_balanced(
      [&] {
        EXPECT_EQ(p->on_show_permission_prompt(p, give(b), 1, origin.get(), 1, give(prompt)), 1);
      },
      "prompt");
  expect_balanced(
      [&] { p->on_dismiss_permission_prompt(p, give(b), 1, CEF_PERMISSION_RESULT_DISMISS); },
      "dismiss");

  auto downloads = adopt(c->get_download_handler(c));
  cef_download_handler_t* w = downloads.get();
  // With a download observer set, can_download and on_before_download both answer 1.
  expect_balanced([&] { EXPECT_EQ(w->can_download(w, give(b), url.get(), text.get()), 1); },
                  "can download");
  expect_balanced(
      [&] {
        EXPECT_EQ(w->on_before_download(w, give(b), give(item), text.get(), give(before_download)),
                  1);
      },
      "before download");
  // The item and its callback are released even though the item is complete.
  expect_balanced([&] { w->on_download_updated(w, give(b), give(item), give(item_callback)); },
                  "download updated");

  auto life = adopt(c->get_life_span_handler(c));
  cef_life_span_handler_t* s = life.get();
  cef_window_info_t info{};
  cef_browser_settings_t settings{};
  cef_popup_features_t features{};
  cef_client_t* proposed = nullptr;
  // `extra` points at the test's dictionary without handing over a reference, so a balanced result
  // shows the slot did not release it.
  cef_dictionary_value_t* extra = dictionary.get();
  int flag = 0;
  // The popup slot answers 0 and the popup-aborted and devtools slots return only the references
  // they received.
  expect_balanced(
      [&] {
        EXPECT_EQ(s->on_before_popup(s, give(b), give(frame), 1, url.get(), text.get(),
                                     CEF_WOD_NEW_POPUP, 1, &features, &info, &proposed, &settings,
                                     &extra, &flag),
                  0);
      },
      "before popup");
  expect_balanced([&] { s->on_before_popup_aborted(s, give(b), 1); }, "popup aborted");
  expect_balanced(
      [&] { s->on_before_dev_tools_popup(s, give(b), &info, &proposed, &settings, &extra, &flag); },
      "devtools popup");
  // A browser is kept from its creation until it closes, a popup too.
  expect_balanced(
      [&] {
        // Each browser is kept from after-created until before-close, so both are created and
        // closed inside one balanced call; the popup closes first.
        s->on_after_created(s, give(b));
        s->on_after_created(s, give(popup));
        s->on_before_close(s, give(popup));
        s->on_before_close(s, give(b));
      },
      "after created, then before close");
  // do_close answers 0, so the engine goes on closing the browser.
  expect_balanced([&] { EXPECT_EQ(s->do_close(s, give(b)), 0); }, "do close");
  // The browser is no longer kept, so before-close must release only the reference handed over.
  expect_balanced([&] { s->on_before_close(s, give(b)); }, "before close");

  // Null arguments everywhere are skipped, not released.
  expect_balanced(
      [&] {
        l->on_load_start(l, nullptr, nullptr, TT_EXPLICIT);
        l->on_load_end(l, nullptr, nullptr, 200);
        d->on_title_change(d, nullptr, nullptr);
        r->on_render_process_terminated(r, nullptr, TS_PROCESS_CRASHED, 1, nullptr);
        // A count of 2 with a null certificate array must not be read.
        r->on_select_client_certificate(r, nullptr, 0, nullptr, 0, 2, nullptr, nullptr);
        m->on_before_context_menu(m, nullptr, nullptr, nullptr, nullptr);
        // Without a browser or callback, the permission slots answer 0 where they answered 1
        // above.
        EXPECT_EQ(p->on_request_media_access_permission(p, nullptr, nullptr, nullptr, 1, nullptr),
                  0);
        EXPECT_EQ(p->on_show_permission_prompt(p, nullptr, 1, nullptr, 1, nullptr), 0);
        // The download slot likewise answers 0 with nothing handed over.
        EXPECT_EQ(w->on_before_download(w, nullptr, nullptr, nullptr, nullptr), 0);
        w->on_download_updated(w, nullptr, nullptr, nullptr);
        s->on_after_created(s, nullptr);
      },
      "null arguments");
}

// The delegate writes the created browser's id into `cell`, and its flag picks the runtime style:
// false gives alloy, true gives chrome.
TEST_F(HandlerObjects, BrowserViewDelegateRecordsTheBrowserIdAndChoosesTheStyle) {
  ThreadSafeCell<std::int32_t> cell(0);
  auto alloy = adopt(make_browser_view_delegate(cell, false));
  auto chrome = adopt(make_browser_view_delegate(ThreadSafeCell<std::int32_t>(0), true));
  cef_browser_view_delegate_t* d = alloy.get();
  EXPECT_EQ(d->base.base.size, 208u);
  EXPECT_EQ(d->get_browser_runtime_style(d), CEF_RUNTIME_STYLE_ALLOY);
  EXPECT_EQ(chrome.get()->get_browser_runtime_style(chrome.get()), CEF_RUNTIME_STYLE_CHROME);

  // A null browser leaves the recorded id at 0.
  d->on_browser_created(d, nullptr, nullptr);
  EXPECT_EQ(cell.with_read([](std::int32_t id) { return id; }), 0);
  auto b = browser({.id = 42});
  // A browser with id 42 is recorded, and its reference is released.
  expect_balanced([&] { d->on_browser_created(d, nullptr, give(b)); }, "browser created");
  EXPECT_EQ(cell.with_read([](std::int32_t id) { return id; }), 42);
  auto client = adopt(make_client(client_payload()));
  cef_browser_settings_t settings{};
  expect_balanced(
      [&] {
        // No delegate is given for popup browser views, and on_browser_destroyed releases its
        // browser.
        EXPECT_EQ(d->get_delegate_for_popup_browser_view(d, nullptr, &settings, give(client), 0),
                  nullptr);
        d->on_browser_destroyed(d, nullptr, give(b));
      },
      "popup delegate and destroyed");
  cef_view_delegate_t* view = &d->base;
  // The size slots answer zero, and so does on_popup_browser_view_created.
  const cef_size_t size = view->get_preferred_size(view, nullptr);
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
  EXPECT_EQ(view->get_height_for_width(view, nullptr, 10), 0);
  EXPECT_EQ(d->on_popup_browser_view_created(d, nullptr, nullptr, 0), 0);
}

} // namespace
} // namespace runtime
