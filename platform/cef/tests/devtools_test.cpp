// DevTools methods, events and delivery modes, and the renderer's events, through the C API.
#include "content_fixture.h"

namespace cef_test {
namespace {

using cef_sim::Finding;

// Records each callback as one line in the shared events() log and releases the browser reference
// that callback is handed. Its own constructor installs every callback, so nothing else needs
// wiring up.
struct TestObserver : Counted<cef_dev_tools_message_observer_t> {
  // Returned by on_dev_tools_message. Nonzero marks the message as handled, and then no
  // on_dev_tools_method_result call follows it (see the Inside case below).
  int handle_messages = 0;
  TestObserver() {
    api.on_dev_tools_message = [](cef_dev_tools_message_observer_t* self, cef_browser_t* b,
                                  const void* message, size_t size) {
      events().add("message " + std::string(static_cast<const char*>(message), size));
      release(b);
      // The lambdas capture nothing, so they can serve as C function pointers. from(self) recovers
      // the TestObserver, so the current value of handle_messages is read on each message.
      return static_cast<TestObserver*>(from(self))->handle_messages;
    };
    api.on_dev_tools_method_result = [](cef_dev_tools_message_observer_t*, cef_browser_t* b, int id,
                                        int success, const void* result, size_t size) {
      events().add("result " + std::to_string(id) + " " + std::to_string(success) + " " +
                   std::string(static_cast<const char*>(result), size));
      release(b);
    };
    api.on_dev_tools_event = [](cef_dev_tools_message_observer_t*, cef_browser_t* b,
                                const cef_string_t* method, const void* params, size_t size) {
      events().add("event " + to_utf8(*method) + " " +
                   std::string(static_cast<const char*>(params), size));
      release(b);
    };
    api.on_dev_tools_agent_attached = [](cef_dev_tools_message_observer_t*, cef_browser_t* b) {
      events().add("attached");
      release(b);
    };
    api.on_dev_tools_agent_detached = [](cef_dev_tools_message_observer_t*, cef_browser_t* b) {
      events().add("detached");
      release(b);
    };
  }
};

// Passes no parameters and returns the id the host reports. An id of 0 takes the next one from the
// host's counter, a nonzero id comes back unchanged, and a refused call returns 0.
int run_method(cef_browser_host_t* host, int id, const char* method) {
  EngineString name(method);
  return host->execute_dev_tools_method(host, id, name.get(), nullptr);
}

TEST_F(ContentTest, DevToolsMethodsEventsAndDeliveryModes) {
  ContentClient client;
  cef_browser_t* browser = open_browser(client, "data:text/html,<title>T</title>");
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_load_end main 200"); }));
  cef_browser_host_t* host = browser->get_host(browser);
  TestObserver observer;
  // give() hands the host a reference, and the registration keeps it until the registration is
  // released; refs then drops to 0.
  cef_registration_t* registration = host->add_dev_tools_message_observer(host, observer.give());
  ASSERT_NE(registration, nullptr);
  // Drops the load events gathered so far, so the comparisons below see only DevTools traffic.
  events().take();
  EXPECT_EQ(run_method(host, 0, "Inspector.enable"), 1);
  EXPECT_EQ(run_method(host, 7, "Nope.nothing"), 7);
  // The counter goes 1, then the given 7, then 2: a given id does not advance it.
  EXPECT_EQ(run_method(host, 0, "Inspector.disable"), 2) << "given ids leave the counter alone";
  EXPECT_TRUE(events().peek().empty()) << "results are posted by default";
  // Runs the posted tasks. "attached" comes first, then each raw message directly followed by its
  // result call. A failed method reports success 0 and the error object as its result.
  cef_sim::pump(2);
  EXPECT_EQ(events().take(),
            (std::vector<std::string>{
                "attached", R"(message {"id":1,"result":{}})", "result 1 1 {}",
                R"(message {"error":{"code":-32601,"message":"method not found"},"id":7})",
                R"(result 7 0 {"code":-32601,"message":"method not found"})",
                R"(message {"id":2,"result":{}})", "result 2 1 {}"}));

  // Inside delivery runs the callbacks within execute_dev_tools_method itself, so the log is read
  // below without pumping.
  cef_sim::set_dev_tools_delivery(browser, cef_sim::Delivery::Inside);
  observer.handle_messages = 1;
  EXPECT_EQ(run_method(host, 0, "Target.getTargetInfo"), 3);
  std::vector<std::string> inside = events().take();
  ASSERT_EQ(inside.size(), 1u) << "handled by on_dev_tools_message: no result call";
  EXPECT_NE(inside[0].find(R"("title":"T")"), std::string::npos) << inside[0];
  EXPECT_NE(inside[0].find(R"("type":"page")"), std::string::npos);
  observer.handle_messages = 0;
  // A canned answer for Page.reload, which the result call carries as its payload.
  cef_sim::set_dev_tools_answer("Page.reload", true, R"({"done":true})");
  EXPECT_EQ(run_method(host, 0, "Page.reload"), 4);
  EXPECT_EQ(events().take().back(), R"(result 4 1 {"done":true})");
  // Under Never, no result reaches the observer, even after pumping.
  cef_sim::set_dev_tools_delivery(browser, cef_sim::Delivery::Never);
  EXPECT_EQ(run_method(host, 0, "Inspector.enable"), 5);
  cef_sim::pump(2);
  EXPECT_TRUE(events().take().empty());

  // The renderer dies with the Inspector enabled: the handler, then the crash event.
  cef_sim::terminate_renderer(browser, TS_PROCESS_CRASHED, 9);
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("event Inspector.targetCrashed {}"); }));
  // Only the handler's line is kept from the mixed log; 9 is the exit code passed to
  // terminate_renderer.
  EXPECT_EQ(starting_with(events().take(), "on_render"),
            (std::vector<std::string>{
                "on_render_process_terminated 2 9 renderer terminated (simulated)"}));
  cef_sim::terminate_renderer(browser, TS_PROCESS_WAS_KILLED, 1); // the domain is off now
  cef_sim::pump(3);
  // The second termination, with the domain disabled, produces no DevTools event at all.
  EXPECT_EQ(starting_with(events().take(), "event"), std::vector<std::string>{});
  browser->reload(browser);
  ASSERT_TRUE(cef_sim::pump_until([] { return seen("on_load_end main 200"); }));
  std::vector<std::string> reload = events().take();
  EXPECT_EQ(starting_with(reload, "on_load_start"),
            (std::vector<std::string>{"on_load_start main 2"}));
  // Exactly one on_render_view_ready shows that the reload ran in a fresh renderer.
  EXPECT_EQ(starting_with(reload, "on_render_view_ready").size(), 1u) << "a new renderer";

  // Each simulated event reaches the observer twice, as a raw message and as a parsed event, in
  // the order sent; the detach comes after both.
  cef_sim::dev_tools_event(browser, "Page.loaded", R"({"t":1})");
  // An "id" inside an event's parameters does not make it a result (results go nowhere now).
  cef_sim::dev_tools_event(browser, "Page.frameNavigated", R"({"frame":{"id":"F"}})");
  cef_sim::detach_dev_tools_agent(browser);
  cef_sim::pump(2);
  EXPECT_EQ(
      events().take(),
      (std::vector<std::string>{
          R"(message {"method":"Page.loaded","params":{"t":1}})", R"(event Page.loaded {"t":1})",
          R"(message {"method":"Page.frameNavigated","params":{"frame":{"id":"F"}}})",
          R"(event Page.frameNavigated {"frame":{"id":"F"}})", "detached"}));
  cef_sim::set_dev_tools_delivery(browser, cef_sim::Delivery::Posted);
  EXPECT_EQ(run_method(host, 0, "Inspector.enable"), 6);
  release(registration); // before the posted result: it never arrives
  // The registration held the only reference, so releasing it freed the observer before its result
  // was delivered.
  EXPECT_EQ(observer.refs, 0);
  cef_sim::pump(2);
  EXPECT_TRUE(events().take().empty());

  // On refusal, add_dev_tools_message_observer returns null and drops the reference it was given,
  // so refs stays 0.
  cef_sim::refuse_dev_tools_observer();
  EXPECT_EQ(host->add_dev_tools_message_observer(host, observer.give()), nullptr);
  EXPECT_EQ(observer.refs, 0);
  cef_sim::refuse_dev_tools_method();
  EXPECT_EQ(run_method(host, 0, "Inspector.enable"), 0);
  // An empty method name is reported as a BadArgument finding, allowed here, and the call returns
  // 0.
  cef_sim::allow(Finding::BadArgument);
  EXPECT_EQ(run_method(host, 0, ""), 0);
  // Returns the host reference obtained from get_host; all_released then checks that every
  // reference handed out came back.
  release(host);
  close_browser(browser);
  EXPECT_TRUE(client.all_released());
}

} // namespace
} // namespace cef_test
