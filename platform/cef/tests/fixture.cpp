/*
 * Gives the test's runtime objects and the shared fixture their behaviour.
 * TestBrowserProcessHandler and TestApp fill their C slots with captureless lambdas that reach the
 * owning object through `of(self)`, count each call under their own fields, and release every
 * command line the engine hands to a slot. EngineTest resets the simulated engine before each test
 * and checks the ledger before resetting it again afterwards. `initialize` and `shutdown` keep
 * `running` true only between a successful cef_initialize and the next cef_shutdown.
 */
#include "fixture.h"

namespace cef_test {

TestBrowserProcessHandler::TestBrowserProcessHandler() {
  api.on_register_custom_preferences = [](cef_browser_process_handler_t* self,
                                          cef_preferences_type_t type,
                                          cef_preference_registrar_t*) {
    // Only global preferences are counted; other preference types pass unmarked.
    if (type == CEF_PREFERENCES_TYPE_GLOBAL) {
      of(self)->preferences_registered++;
    }
  };
  api.on_context_initialized = [](cef_browser_process_handler_t* self) {
    of(self)->context_initialized++;
  };
  api.on_before_child_process_launch = [](cef_browser_process_handler_t*,
                                          cef_command_line_t* command_line) {
    // The slot is handed a reference it must give back even though it reads nothing; one left over
    // would stay a live cef_command_line_t when TearDown checks for zero.
    command_line->base.release(&command_line->base);
  };
  api.on_already_running_app_relaunch = [](cef_browser_process_handler_t* self,
                                           cef_command_line_t* command_line, const cef_string_t*) {
    auto* h = of(self);
    {
      std::lock_guard lock(h->mutex);
      // The snapshot is taken before the release below, while the line is still alive.
      h->relaunch_lines.push_back(cef_sim::snapshot(command_line).value());
      h->relaunch_threads.push_back(std::this_thread::get_id());
    }
    command_line->base.release(&command_line->base);
    // `relaunch_answer` starts at 1 and is what the engine gets back.
    return h->relaunch_answer;
  };
  api.on_schedule_message_pump_work = [](cef_browser_process_handler_t* self, int64_t delay) {
    auto* h = of(self);
    {
      std::lock_guard lock(h->mutex);
      h->pump_requests++;
      h->pump_threads.push_back(std::this_thread::get_id());
      h->pump_delays.push_back(delay);
    }
    // The call runs after the lock's scope has ended, so it may sleep or call into the engine
    // while other threads record their own requests.
    if (h->inside_pump) {
      h->inside_pump();
    }
  };
  // Both return no object, so no reference is handed out for these.
  api.get_default_client = [](cef_browser_process_handler_t*) -> cef_client_t* { return nullptr; };
  api.get_default_request_context_handler =
      [](cef_browser_process_handler_t*) -> cef_request_context_handler_t* { return nullptr; };
}

TestApp::TestApp() {
  api.on_before_command_line_processing = [](cef_app_t* self, const cef_string_t* type,
                                             cef_command_line_t* command_line) {
    auto* app = of(self);
    app->command_line_calls++;
    app->process_type = type ? to_utf8(*type) : "<null>";
    EngineString name(app->added_switch);
    command_line->append_switch(command_line, name.get());
    // Taken after the append, so the snapshot includes the app's own switch.
    app->seen_command_line = cef_sim::snapshot(command_line);
    command_line->base.release(&command_line->base);
  };
  api.on_register_custom_schemes = [](cef_app_t* self, cef_scheme_registrar_t*) {
    of(self)->schemes_registered++;
  };
  api.get_resource_bundle_handler = [](cef_app_t*) -> cef_resource_bundle_handler_t* {
    return nullptr;
  };
  api.get_browser_process_handler = [](cef_app_t* self) -> cef_browser_process_handler_t* {
    auto* app = of(self);
    // Each call hands out one more reference through give(); with `hand_out_handler` false the
    // engine gets none.
    return app->hand_out_handler ? app->handler.give() : nullptr;
  };
  api.get_render_process_handler = [](cef_app_t* self) -> cef_render_process_handler_t* {
    return of(self)->render_handler.give();
  };
}

std::string to_utf8(const cef_string_t& text) {
  cef_string_utf8_t out{};
  // The temporary UTF-8 record is cleared once copied, so the conversion leaves no engine string
  // alive.
  cef_string_utf16_to_utf8(text.str, text.length, &out);
  std::string result(out.str, out.length);
  cef_string_utf8_clear(&out);
  return result;
}

std::vector<std::string> starting_with(const std::vector<std::string>& all,
                                       std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& entry : all) {
    if (entry.starts_with(prefix)) {
      out.push_back(entry);
    }
  }
  return out;
}

cef_settings_t default_settings() {
  cef_settings_t settings{};
  settings.size = sizeof(cef_settings_t);
  // Only the size and no_sandbox are set; every other setting stays zero.
  settings.no_sandbox = 1;
  return settings;
}

void EngineTest::SetUp() {
  // The reset comes first so no object or finding from an earlier test is counted in this one.
  cef_sim::reset();
  cef_sim::set_process_arguments({"/opt/app/orbel-sigmo"});
  ASSERT_NE(cef_api_hash(CEF_API_VERSION, 0), nullptr);
}

void EngineTest::TearDown() {
  // The ledger is read before the reset, which would forget whatever is still alive; describe()
  // names it in the failure.
  cef_sim::Ledger book = cef_sim::ledger();
  EXPECT_TRUE(book.zero()) << book.describe();
  cef_sim::reset();
}

int EngineTest::initialize(TestApp& app, const cef_settings_t& settings) {
  cef_main_args_t args{};
  int result = cef_initialize(&args, &settings, app.give(), nullptr);
  // The `||` keeps `running` true if an earlier initialize succeeded and this one did not.
  running = running || result == 1;
  return result;
}

void EngineTest::shutdown() {
  cef_shutdown();
  // Cleared even when the call does nothing, so LoopTest's TearDown never shuts down twice.
  running = false;
}

} // namespace cef_test
