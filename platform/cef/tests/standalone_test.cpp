// Test control's stand-alone objects: what a slot does with one is recorded on it, its reference
// comes back to the ledger, and a stand-alone browser is a real browser without a window.
#include "content_fixture.h"

#include <cstring>

namespace {

using namespace cef_test;
using cef_sim::Finding;
using cef_sim::Note;

// Turns a null userfree string into "<null>", so absent values compare as text. Otherwise it
// converts the string and frees it, so each getter result is released exactly once.
std::string take_string(cef_string_userfree_t text) {
  if (text == nullptr) {
    return "<null>";
  }
  std::string out = to_utf8(*text);
  cef_string_userfree_utf16_free(text);
  return out;
}

// object_calls answers nullopt for an object nobody watches. The marker string makes that case
// visible in a failing comparison rather than showing an empty list. The record is still readable
// after the last release.
std::vector<std::string> calls_on(const void* object) {
  return cef_sim::object_calls(object).value_or(std::vector<std::string>{"<not watched>"});
}

class StandaloneTest : public EngineTest {};

// Each callback kind: what a slot answers, then its release, all recorded on the object.
TEST_F(StandaloneTest, CallbacksRecordTheirAnswersAndRelease) {
  // Each case makes an object, drives its slots through answer, and lists the calls expected once
  // the test's release has been appended.
  struct Case {
    const char* name;
    std::function<void*()> make;
    std::function<void(void*)> answer;
    std::vector<std::string> calls;
  };
  EngineString path("/tmp/x.bin");
  const Case cases[] = {
      {"callback",
       [] { return cef_sim::make_callback(); },
       [](void* o) {
         auto* c = static_cast<cef_callback_t*>(o);
         c->cont(c);
         c->cancel(c); // answered already: a note, ignored
       },
       {"cont", "cancel", "release"}},
      {"media",
       [] { return cef_sim::make_media_access_callback(0b11); },
       [](void* o) {
         auto* c = static_cast<cef_media_access_callback_t*>(o);
         // The grant 0b01 lies inside the request 0b11, so no finding is raised, and the record
         // shows the mask in decimal as "cont 1".
         c->cont(c, 0b01);
       },
       {"cont 1", "release"}},
      {"prompt",
       [] { return cef_sim::make_permission_prompt_callback(); },
       [](void* o) {
         auto* c = static_cast<cef_permission_prompt_callback_t*>(o);
         c->cont(c, CEF_PERMISSION_RESULT_ACCEPT);
       },
       {"cont " + std::to_string(CEF_PERMISSION_RESULT_ACCEPT), "release"}},
      {"before download",
       [] { return cef_sim::make_before_download_callback(); },
       [&path](void* o) {
         auto* c = static_cast<cef_before_download_callback_t*>(o);
         c->cont(c, path.get(), 1);
       },
       {"cont /tmp/x.bin 1", "release"}},
      {"menu",
       [] {
         return cef_sim::make_menu_model({"Back", "Reload", "Inspect"});
       },
       [](void* o) {
         auto* m = static_cast<cef_menu_model_t*>(o);
         // get_count answers 3 here, so index 2 ("Inspect") is removed, which is recorded as
         // "remove_at 2".
         m->remove_at(m, m->get_count(m) - 1);
         EXPECT_EQ(m->get_count(m), 2u);
         // Index 5 lies past the two remaining items, so remove_at answers 0, and the call is
         // still recorded.
         EXPECT_EQ(m->remove_at(m, 5), 0);
       },
       {"get_count", "remove_at 2", "get_count", "remove_at 5", "release"}},
      {"item callback",
       [] { return cef_sim::make_download_item_callback(); },
       [](void*) {},
       {"release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* object = c.make();
    ASSERT_NE(object, nullptr);
    c.answer(object);
    // Each object is made with one reference, so this release ends it before its calls are read.
    release(static_cast<cef_base_ref_counted_t*>(object));
    EXPECT_EQ(calls_on(object), c.calls);
  }
  // Only the plain callback's cancel after cont adds this note, so across all cases the count is
  // 1.
  EXPECT_EQ(cef_sim::ledger().count(Note::CallbackAfterCompletion), 1u);
}

TEST_F(StandaloneTest, MediaGrantBeyondTheRequestIsBadArgument) {
  // The grant below raises this finding, so it is allowed first.
  cef_sim::allow(Finding::BadArgument);
  cef_media_access_callback_t* media = cef_sim::make_media_access_callback(0b01);
  // Bit 0b10 was never requested by the 0b01 callback.
  media->cont(media, 0b10);
  release(media);
  EXPECT_EQ(cef_sim::ledger().count(Finding::BadArgument), 1u);
}

TEST_F(StandaloneTest, RequestCarriesAbsentUrlHeadersAsGivenEveryPostElementKindAndItsType) {
  using Kind = cef_sim::PostElementSpec::Kind;
  cef_sim::RequestSpec spec;
  // With no URL, get_url answers null and take_string reads "<null>".
  spec.url.reset();
  spec.method = "POST";
  // Two of these keys differ only by case, and both stay as separate entries.
  spec.headers = {{"Accept", "a"}, {"accept", "b"}, {"X-Id", "1"}};
  spec.post = {
      {{Kind::Bytes, "abc"}, {Kind::File, "/tmp/in.txt"}, {Kind::Empty, ""}, {Kind::Missing, ""}}};
  spec.resource_type = RT_SUB_FRAME;
  cef_request_t* request = cef_sim::make_request(spec);
  EXPECT_EQ(take_string(request->get_url(request)), "<null>");
  EXPECT_EQ(take_string(request->get_method(request)), "POST");
  EXPECT_EQ(request->get_resource_type(request), RT_SUB_FRAME);

  cef_string_multimap_t map = cef_string_multimap_alloc();
  request->get_header_map(request, map);
  ASSERT_EQ(cef_string_multimap_size(map), 3u);
  std::vector<std::string> headers;
  for (std::size_t i = 0; i < 3; ++i) {
    cef_string_t key{};
    cef_string_multimap_key(map, i, &key);
    headers.push_back(to_utf8(key));
    cef_string_utf16_clear(&key);
  }
  cef_string_multimap_free(map);
  EXPECT_EQ(headers, (std::vector<std::string>{"Accept", "accept", "X-Id"}))
      << "order and case kept";

  cef_post_data_t* post = request->get_post_data(request);
  ASSERT_NE(post, nullptr);
  std::size_t count = post->get_element_count(post);
  ASSERT_EQ(count, 4u);
  std::vector<cef_post_data_element_t*> elements(count);
  // count goes in as the array's capacity and comes back as the number of elements filled.
  post->get_elements(post, &count, elements.data());
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(elements[0]->get_type(elements[0]), PDE_TYPE_BYTES);
  EXPECT_EQ(elements[0]->get_bytes_count(elements[0]), 3u);
  EXPECT_EQ(take_string(elements[1]->get_file(elements[1])), "/tmp/in.txt");
  EXPECT_EQ(elements[2]->get_type(elements[2]), PDE_TYPE_EMPTY);
  EXPECT_EQ(elements[3], nullptr) << "a missing entry";
  // Only the first three elements are released, because the fourth is null.
  for (std::size_t i = 0; i < 3; ++i) {
    release(elements[i]);
  }
  release(post);
  release(request);
  // Calls made on the post data and its elements are recorded on those objects, not on the
  // request.
  EXPECT_EQ(calls_on(request),
            (std::vector<std::string>{"get_url", "get_method", "get_resource_type",
                                      "get_header_map", "get_post_data", "release"}));

  // Unless a test says otherwise, a stand-alone request is the app's page: a main frame's document.
  cef_request_t* page = cef_sim::make_request();
  EXPECT_EQ(page->get_resource_type(page), RT_MAIN_FRAME);
  release(page);
}

TEST_F(StandaloneTest, ResponseDownloadItemAndBaseObjects) {
  cef_response_t* response = cef_sim::make_response();
  response->set_status(response, 404);
  release(response);
  EXPECT_EQ(calls_on(response), (std::vector<std::string>{"set_status 404", "release"}));

  // A nullopt url and full_path make both getters answer null strings.
  cef_download_item_t* item = cef_sim::make_download_item(
      {.url = std::nullopt, .complete = true, .canceled = false, .full_path = std::nullopt});
  EXPECT_EQ(take_string(item->get_url(item)), "<null>");
  EXPECT_EQ(take_string(item->get_full_path(item)), "<null>");
  EXPECT_TRUE(item->is_complete(item));
  EXPECT_FALSE(item->is_canceled(item));
  release(item);

  std::vector<void*> objects = {cef_sim::make_certificate(), cef_sim::make_process_message(),
                                cef_sim::make_dictionary(), cef_sim::make_context_menu_params()};
  // These type names have only the base slots, so make_base_object can build them by name.
  for (const char* type :
       {"cef_sslinfo_t", "cef_auth_callback_t", "cef_select_client_certificate_callback_t",
        "cef_unresponsive_process_callback_t", "cef_run_quick_menu_callback_t",
        "cef_resource_skip_callback_t", "cef_resource_read_callback_t"}) {
    objects.push_back(cef_sim::make_base_object(type));
  }
  for (void* object : objects) {
    ASSERT_NE(object, nullptr);
    auto* base = static_cast<cef_base_ref_counted_t*>(object);
    // Together with the reference held from creation, add_ref means two releases are needed to
    // balance.
    base->add_ref(base);
    release(base);
    release(base);
    EXPECT_EQ(calls_on(object), (std::vector<std::string>{"add_ref", "release", "release"}));
  }
  cef_sim::allow(Finding::BadArgument);
  // A browser has more than base slots, so the request is refused with the BadArgument allowed
  // just above.
  EXPECT_EQ(cef_sim::make_base_object("cef_browser_t"), nullptr) << "not base-only";
}

class StandaloneBrowserTest : public ContentTest {};

TEST_F(StandaloneBrowserTest, BrowserWithoutWindowAnswersItsSpecAndTakesRendererEvents) {
  ContentClient client;
  cef_sim::BrowserSpec spec;
  spec.client = client.give();
  spec.url = "http://wendra.localhost/a.html";
  cef_browser_t* first = cef_sim::make_browser(spec);
  ASSERT_NE(first, nullptr);
  // Without a chosen id, the first browser made gets id 1.
  EXPECT_EQ(first->get_identifier(first), 1);
  EXPECT_TRUE(first->is_valid(first));

  cef_sim::BrowserSpec picked;
  picked.id = 40;
  picked.popup = true;
  // host=false makes get_host answer null.
  picked.host = false;
  picked.url.reset();
  cef_browser_t* second = cef_sim::make_browser(picked);
  EXPECT_EQ(second->get_identifier(second), 40);
  EXPECT_TRUE(second->is_popup(second));
  EXPECT_EQ(second->get_host(second), nullptr);
  cef_frame_t* absent = cef_sim::make_frame(second);
  EXPECT_EQ(take_string(absent->get_url(absent)), "<null>");
  release(absent);

  cef_sim::allow(Finding::BadArgument);
  // The same spec again asks for id 40, which the second browser already holds.
  EXPECT_EQ(cef_sim::make_browser(picked), nullptr) << "id 40 is taken";
  cef_sim::BrowserSpec invalid;
  invalid.valid = false;
  cef_browser_t* closed = cef_sim::make_browser(invalid);
  EXPECT_FALSE(closed->is_valid(closed));
  // A browser made invalid has no main frame.
  EXPECT_EQ(closed->get_main_frame(closed), nullptr);
  release(closed);

  // The main frame records what a slot does with it.
  cef_frame_t* frame = cef_sim::make_frame(first);
  EXPECT_EQ(take_string(frame->get_url(frame)), "http://wendra.localhost/a.html");
  EngineString code("go()"), url("http://wendra.localhost/a.html");
  // The line number 3 appears after the URL and a colon in the recorded call.
  frame->execute_java_script(frame, code.get(), url.get(), 3);
  release(frame);
  EXPECT_EQ(calls_on(frame), (std::vector<std::string>{"get_url",
                                                       "execute_java_script go() @ "
                                                       "http://wendra.localhost/a.html:3",
                                                       "release"}));

  // A renderer event reaches the client of a browser that has no window.
  cef_sim::terminate_renderer(first, TS_PROCESS_CRASHED, 9);
  // The event arrives asynchronously. peek reads the queue without draining it, so later tests on
  // events still see it.
  ASSERT_TRUE(cef_sim::pump_until([] {
    for (const std::string& e : events().peek()) {
      if (e.starts_with("on_render_process_terminated 2 9")) {
        return true;
      }
    }
    return false;
  }));
  cef_display_t* display = cef_sim::make_display(0);
  ASSERT_NE(display, nullptr);
  release(display);
  EXPECT_EQ(calls_on(display), std::vector<std::string>{"release"});
  // Only index 0 exists, so any other index answers null.
  EXPECT_EQ(cef_sim::make_display(3), nullptr) << "one display";

  release(first);
  cef_sim::end_browser(second);
  release(second);
  // Record 1 is the second browser, which end_browser has just made invalid.
  EXPECT_EQ(cef_sim::browsers().at(1).valid, false);
  shutdown(); // the first one ends here, without a finding
  EXPECT_EQ(cef_sim::ledger().count(Finding::ShutdownWithOpenBrowsers), 0u);
  EXPECT_TRUE(client.all_released());
}

// A made window skips the creation path: its delegate hears nothing until the window is made
// to do something, and the window works as any (bounds, HWND, add_child_view, close).
TEST_F(StandaloneBrowserTest, WindowWithoutCreationPathHoldsTheTestsDelegateAndClosesAsAny) {
  TestWindowDelegate delegate;
  cef_sim::WindowSpec spec;
  spec.delegate = delegate.give();
  spec.bounds = {40, 50, 640, 480};
  // Drains earlier events, so the check after make_window sees only what make_window itself
  // raised.
  events().take();
  cef_window_t* window = cef_sim::make_window(spec);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(events().take(), std::vector<std::string>{}) << "no creation query, no callback";
  cef_rect_t bounds = window->base.base.get_bounds(&window->base.base);
  EXPECT_EQ(rect_text(bounds), "40,50,640,480");
  HWND hwnd = window->get_window_handle(window);
  ASSERT_NE(hwnd, nullptr);
  // Record 0 is this window, the first one made in the test.
  EXPECT_FALSE(cef_sim::windows().at(0).visible) << "hidden until shown";

  // A browser view of its own joins the window and gets its browser there.
  TestBrowserViewDelegate view_delegate;
  ContentClient client;
  cef_sim::BrowserViewSpec view_spec;
  view_spec.delegate = view_delegate.give();
  view_spec.client = client.give();
  view_spec.url = "data:text/html,x";
  cef_browser_view_t* view = cef_sim::make_browser_view(view_spec);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->get_browser(view), nullptr) << "no browser before a window";
  EXPECT_EQ(events().count("get_browser_runtime_style"), 0u) << "no creation query";
  window->base.add_child_view(&window->base, &view->base); // hands the view's reference over
  cef_browser_t* browser = view->get_browser(view);
  ASSERT_NE(browser, nullptr);
  // The view's browser is created inside add_child_view, so exactly one on_browser_created for its
  // id has been raised.
  EXPECT_EQ(
      events().count("on_browser_created " + std::to_string(browser->get_identifier(browser))), 1u);
  // get_browser handed out a reference, which is released here. The view stays in the window.
  release(browser);

  window->close(window);
  // Closing is asynchronous, so the loop is pumped until the window's record shows closed.
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  std::vector<std::string> closing;
  for (const std::string& e : events().take()) {
    // Other events may be interleaved, so only the three closing callbacks are kept for the order
    // check.
    if (e == "can_close" || e == "on_window_closing" || e == "on_window_destroyed") {
      closing.push_back(e);
    }
  }
  EXPECT_EQ(closing,
            (std::vector<std::string>{"can_close", "on_window_closing", "on_window_destroyed"}));
  release(window);
  EXPECT_EQ(delegate.refs, 0);
  EXPECT_EQ(view_delegate.refs, 0);
  EXPECT_TRUE(client.all_released());
}

// end_window ends a made window without callbacks; one still open at cef_shutdown ends there
// without a finding; a window of the creation path is no made window.
TEST_F(StandaloneBrowserTest, MadeWindowsEndQuietly) {
  TestWindowDelegate ended, open;
  cef_sim::WindowSpec spec;
  spec.delegate = ended.give();
  cef_window_t* first = cef_sim::make_window(spec);
  spec.delegate = open.give();
  spec.frameless = true;
  cef_window_t* second = cef_sim::make_window(spec);
  cef_sim::end_window(first);
  // end_window drops the delegate at once, and no callback or event is raised.
  EXPECT_EQ(ended.refs, 0);
  EXPECT_TRUE(cef_sim::windows().at(0).closed);
  EXPECT_TRUE(events().take().empty());

  TestWindowDelegate created_delegate;
  cef_window_t* created = cef_window_create_top_level(created_delegate.give());
  cef_sim::allow(Finding::BadArgument);
  cef_sim::end_window(created);
  // Record 2 is the window from cef_window_create_top_level, which end_window refuses with
  // BadArgument.
  EXPECT_FALSE(cef_sim::windows().at(2).closed) << "not a made window";
  created->close(created);
  ASSERT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(2).closed; }));

  release(first);
  release(created);
  release(second);
  // Releasing the second made window does not close it. It stays open until shutdown ends it.
  EXPECT_FALSE(cef_sim::windows().at(1).closed);
  shutdown(); // the second one ends here
  EXPECT_EQ(cef_sim::ledger().count(Finding::ShutdownWithOpenBrowsers), 0u);
  EXPECT_EQ(open.refs, 0);
}

} // namespace
