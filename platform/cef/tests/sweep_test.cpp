// Every global function of the C API, called once on a running engine: none of them is left
// unbuilt (no NotImplemented finding), and each answer is released as the runtime would.
#include "views_fixture.h"

#include <functional>

namespace cef_test {
namespace {

class SweepTest : public ViewsTest {};

TEST_F(SweepTest, EveryGlobalFunctionAnswersWithoutNotImplemented) {
  cef_main_args_t args{};
  // An answer of -1 means this is the browser process and the caller goes on to initialise.
  EXPECT_EQ(cef_execute_process(&args, nullptr, nullptr), -1) << "the browser process";

  TestTask task;
  EXPECT_EQ(cef_post_task(TID_UI, task.give()), 1);
  // One round of loop work runs the task posted to the UI thread.
  cef_do_message_loop_work();
  EXPECT_EQ(task.runs, 1);
  cef_task_runner_t* runner = cef_task_runner_get_for_current_thread();
  ASSERT_NE(runner, nullptr);
  release(runner);
  cef_command_line_t* command_line = cef_command_line_create();
  ASSERT_NE(command_line, nullptr);
  release(command_line);

  cef_string_t wide{};
  EXPECT_EQ(cef_string_utf8_to_utf16("abc", 3, &wide), 1);
  cef_string_utf8_t narrow{};
  EXPECT_EQ(cef_string_utf16_to_utf8(wide.str, wide.length, &narrow), 1);
  cef_string_utf8_clear(&narrow);
  cef_string_userfree_utf16_free(cef_sim::make_userfree(u"free me"));

  cef_string_list_t list = cef_string_list_alloc();
  EXPECT_EQ(cef_string_list_size(list), 0u);
  cef_string_t value{};
  EXPECT_EQ(cef_string_list_value(list, 0, &value), 0);
  cef_string_list_free(list);

  cef_string_multimap_t map = cef_sim::make_string_multimap({{u"abc", u"1"}});
  cef_string_multimap_free(cef_string_multimap_alloc());
  EXPECT_EQ(cef_string_multimap_size(map), 1u);
  EXPECT_EQ(cef_string_multimap_key(map, 0, &value), 1);
  // wide still holds "abc", which is the map's only key.
  EXPECT_EQ(cef_string_multimap_find_count(map, &wide), 1u);
  EXPECT_EQ(cef_string_multimap_enumerate(map, &wide, 0, &value), 1);
  cef_string_utf16_clear(&value);
  cef_string_multimap_free(map);
  cef_string_utf16_clear(&wide);

  TestWindowDelegate window_delegate;
  cef_window_t* window = cef_window_create_top_level(window_delegate.give());
  ASSERT_NE(window, nullptr);
  TestClient view_client;
  TestBrowserViewDelegate view_delegate;
  cef_browser_view_t* view = cef_browser_view_create(view_client.give(), nullptr, nullptr, nullptr,
                                                     nullptr, view_delegate.give());
  ASSERT_NE(view, nullptr);
  // add_child_view takes over the view's reference, so the view is never released here.
  window->base.add_child_view(&window->base, &view->base);

  TestClient native_client;
  cef_window_info_t info{};
  info.size = sizeof info;
  info.bounds = {0, 0, 640, 480};
  cef_browser_t* browser = cef_browser_host_create_browser_sync(&info, native_client.give(),
                                                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(browser, nullptr);

  release(cef_display_get_primary());
  EXPECT_EQ(cef_display_get_count(), 1u);
  // count is in and out: room for one display in, displays written out.
  size_t count = 1;
  cef_display_t* display = nullptr;
  cef_display_get_alls(&count, &display);
  release(display);
  cef_rect_t probe{0, 0, 10, 10};
  release(cef_display_get_matching_bounds(&probe, 0));

  cef_request_context_t* global = cef_request_context_get_global_context();
  ASSERT_NE(global, nullptr);
  release(global);
  cef_request_context_settings_t context_settings{};
  context_settings.size = sizeof context_settings;
  cef_request_context_t* context = cef_request_context_create_context(&context_settings, nullptr);
  ASSERT_NE(context, nullptr);
  release(context);
  cef_cookie_manager_t* cookies = cef_cookie_manager_get_global_manager(nullptr);
  ASSERT_NE(cookies, nullptr);
  release(cookies);
  release(cef_image_create());

  // Both the window and the browser are closed and pumped until gone, so shutdown finds nothing
  // open.
  window->close(window);
  cef_browser_host_t* host = browser->get_host(browser);
  host->try_close_browser(host);
  release(host);
  EXPECT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
  release(browser);
  release(window);

  // Checked before shutdown so that only the calls above are counted.
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Finding::NotImplemented), 0u);
  shutdown();
}

// An exception inside an exported function stops at its barrier: a finding, and the function's
// failure value to the C caller. The throws are asked at entry, so only functions that take over
// no runtime reference are in the table.
TEST_F(SweepTest, AnExceptionBecomesAFindingAndTheFailureValue) {
  // Every case raises exactly one EngineException, so the finding is allowed for the whole test.
  cef_sim::allow(cef_sim::Finding::EngineException);
  cef_string_t wide{};
  cef_string_list_t list = cef_sim::make_string_list({u"a", u"b"});
  TestTask task;
  // The task is posted before the table runs, so the loop-work case can show the throw stops it:
  // runs stays 0.
  ASSERT_EQ(cef_post_task(TID_UI, task.give()), 1);
  struct Case {
    const char* function;
    std::function<bool()> failed;
  };
  const std::vector<Case> cases = {
      {"cef_api_hash", [] { return cef_api_hash(CEF_API_VERSION, 0) == nullptr; }},
      {"cef_command_line_create", [] { return cef_command_line_create() == nullptr; }},
      {"cef_string_utf8_to_utf16",
       [&] { return cef_string_utf8_to_utf16("abc", 3, &wide) == 0 && wide.str == nullptr; }},
      {"cef_string_list_alloc", [] { return cef_string_list_alloc() == nullptr; }},
      {"cef_string_list_size", [&] { return cef_string_list_size(list) == 0; }},
      {"cef_string_multimap_alloc", [] { return cef_string_multimap_alloc() == nullptr; }},
      {"cef_task_runner_get_for_current_thread",
       [] { return cef_task_runner_get_for_current_thread() == nullptr; }},
      {"cef_display_get_count", [] { return cef_display_get_count() == 0; }},
      {"cef_request_context_get_global_context",
       [] { return cef_request_context_get_global_context() == nullptr; }},
      {"cef_cookie_manager_get_global_manager",
       [] { return cef_cookie_manager_get_global_manager(nullptr) == nullptr; }},
      {"cef_image_create", [] { return cef_image_create() == nullptr; }},
      {"cef_do_message_loop_work",
       [&] {
         cef_do_message_loop_work();
         return task.runs == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    std::size_t before = cef_sim::ledger().count(cef_sim::Finding::EngineException);
    // Arms one throw at the entry of the named function, which the next call to it meets.
    cef_sim::throw_in(c.function);
    EXPECT_TRUE(c.failed());
    auto book = cef_sim::ledger();
    ASSERT_EQ(book.count(cef_sim::Finding::EngineException), before + 1);
    // The newest finding must name the function that threw.
    EXPECT_EQ(book.findings.back().function, c.function);
  }
  // The armed throw was used up, so the same list now answers its real size.
  EXPECT_EQ(cef_string_list_size(list), 2u) << "one throw each";
  cef_string_list_free(list);
  // The task left queued by the throwing loop-work call runs now.
  cef_do_message_loop_work();
  EXPECT_EQ(task.runs, 1);
  shutdown();
}

} // namespace
} // namespace cef_test
