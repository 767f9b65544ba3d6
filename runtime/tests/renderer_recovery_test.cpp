// Renderer crash recovery through the engine: crash reports and DevTools crash events of
// stand-alone browsers reach the recovery entry points (through a request handler and the crash
// observer), reloads go through the engine's navigation, and the clock is the test's.
#include "engine_steps.h"

#include "runtime/cef_impl/client_handler.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/navigation_filter.h"
#include "runtime/cef_impl/recovery_admission.h"
#include "runtime/cef_impl/recovery_gate.h"
#include "runtime/cef_impl/renderer_recovery.h"

#include "cef_sim/control.h"
#include "lib/fatal.h"
#include "lib/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Clock = std::chrono::steady_clock;

const char* const kAppPage = "http://wendra.localhost/index.html";

// The "[wendra-cef] " lines of captured standard error, without the prefix.
std::vector<std::string> recovery_lines(const std::string& captured) {
  std::vector<std::string> lines;
  std::istringstream in(captured);
  const std::string prefix = "[wendra-cef] ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) {
      lines.push_back(line.substr(prefix.size()));
    }
  }
  return lines;
}

std::size_t count_calls(const void* object, const std::string& name) {
  std::vector<std::string> calls =
      cef_sim::object_calls(object).value_or(std::vector<std::string>{});
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

std::size_t engine_calls(std::string_view name) {
  return cef_sim::calls(name).size();
}

class RendererRecovery : public testing_support::EngineStepsTest {
protected:
  void SetUp() override {
    EngineStepsTest::SetUp();
    setenv(kRecoverySwitch, "1", 1);
    set_recovery_clock([this] { return now_; });
    cef_sim::add_virtual_site("http://wendra.localhost", [this](const cef_sim::VirtualRequest&) {
      const bool hold = hold_loads_;
      if (hold) {
        ++held_loads_;
      }
      return cef_sim::VirtualAnswer{200, "text/html", {}, "<title>app</title>", hold};
    });
    testing::internal::CaptureStderr();
  }

  void TearDown() override {
    if (!captured_) {
      (void)testing::internal::GetCapturedStderr();
    }
    set_recovery_clock({});
    unsetenv(kRecoverySwitch);
    EngineStepsTest::TearDown();
  }

  std::vector<std::string> lines() {
    captured_ = true;
    return recovery_lines(testing::internal::GetCapturedStderr());
  }

  // The client of a web view that started at the app page and serves its custom protocol over
  // http, with the test's recovery records.
  ClientPayload app_client() const {
    ClientPayload client;
    client.custom_hosts = {"wendra.localhost"};
    client.custom_scheme = "http";
    client.shared_state = *runtime_state_;
    client.start_url = kAppPage;
    client.recovery_state = state_;
    client.crash_registration = registration_;
    return client;
  }

  // UI thread. A browser at `url` of a web view that started at the app page and serves its
  // custom protocol over http, with the test's recovery records.
  cef_browser_t* make_app_browser(std::string url = kAppPage, bool popup = false) {
    cef_sim::BrowserSpec spec;
    spec.client = make_client(app_client());
    spec.url = std::move(url);
    spec.popup = popup;
    cef_browser_t* browser = cef_sim::make_browser(spec);
    browsers_.push_back(browser);
    ids_[browser] = browser->get_identifier(browser);
    return browser;
  }

  // Also after the test let go of the browser.
  int id_of(cef_browser_t* browser) const { return ids_.at(browser); }
  std::size_t reloads_of(cef_browser_t* browser) const { return reloads_.at(browser); }
  std::string crashed(cef_browser_t* browser) const {
    return "renderer terminated: browser_id=" + std::to_string(id_of(browser)) +
           " status=TerminationStatus(TS_PROCESS_CRASHED) error_code=2";
  }

  RecoveryState state() const {
    return state_.with_lock([](RecoveryState& s) { return s; });
  }

  bool registered() const {
    return registration_.with_read([](const auto& held) { return held.has_value(); });
  }

  // The last step of every run: what a browser's close and the test's own references let go.
  testing_support::Step let_go() {
    return {[this] {
              release_crash_registration(registration_);
              for (cef_browser_t* browser : browsers_) {
                reloads_[browser] = count_calls(browser, "reload");
                engine_release(browser);
              }
            },
            nullptr};
  }

  // A new app browser with its crash observer registered and subscribed.
  testing_support::Step observed(cef_browser_t*& browser) {
    return {[this, &browser] {
              browser = make_app_browser();
              register_crash_observer(browser, app_url_, state_, registration_);
            },
            [this] { return !state().subscription_scheduled; }};
  }

  // A crash reported by the engine, at the test clock's `at`.
  testing_support::Step crash(cef_browser_t*& browser, Clock::duration at,
                              cef_sim::CrashEventOrder order = cef_sim::CrashEventOrder::None) {
    return {[this, &browser, at, order] {
              now_ = start_ + at;
              cef_sim::terminate_renderer(browser, TS_PROCESS_CRASHED, 2, order);
            },
            nullptr};
  }

  // Waits until `reloads` reloads happened and the new render view ended the attempt.
  testing_support::Step recovered(cef_browser_t*& browser, std::size_t reloads) {
    return {nullptr, [this, &browser, reloads] {
              return count_calls(browser, "reload") == reloads && !state().pending.has_value();
            }};
  }

  // Whether the engine has reported `reports` renderer deaths to request handlers.
  static std::function<bool()> terminated(std::size_t reports) {
    return [reports] {
      return engine_calls("cb cef_request_handler_t::on_render_process_terminated") == reports;
    };
  }

  const Clock::time_point start_ = Clock::time_point(1000h);
  Clock::time_point now_ = start_;
  const sigmo::Url app_url_ = sigmo::Url::parse(kAppPage).value();
  SharedRecoveryState state_ = make_recovery_state();
  CrashRegistrationCell registration_ = make_crash_registration_cell();
  std::vector<cef_browser_t*> browsers_;
  std::map<cef_browser_t*, int> ids_;
  std::map<cef_browser_t*, std::size_t> reloads_; // by the end of the run
  bool captured_ = false;
  // On: loads of the app page wait (until the frame navigates again), so a reload's new render
  // view never becomes ready. Read on the engine's I/O thread.
  std::atomic<bool> hold_loads_{false};
  // The loads that were answered while `hold_loads_` was on.
  std::atomic<int> held_loads_{0};
};

TEST_F(RendererRecovery, CrashedAppPageIsReloadedAndTheCrashEventOfTheSameCrashFindsItPending) {
  cef_browser_t* browser = nullptr;
  run_steps({
      observed(browser),
      crash(browser, 0s, cef_sim::CrashEventOrder::After),
      recovered(browser, 1),
      {nullptr, [&] { return !state().subscription_scheduled; }},
      let_go(),
  });
  const int id = id_of(browser);
  const std::string b = "browser_id=" + std::to_string(id);
  EXPECT_THAT(
      lines(),
      ElementsAre(crashed(browser),
                  "renderer recovery queued: " + b +
                      " attempt=1/3 source=OnRenderProcessTerminated",
                  "renderer crash observed: " + b + " source=Inspector.targetCrashed",
                  "renderer recovery already pending: " + b + " source=Inspector.targetCrashed",
                  "recovering internal renderer: " + b));
  const RecoveryState after = state();
  EXPECT_EQ(after.browser_id, id);
  EXPECT_EQ(after.attempts.size(), 1u) << "the already-pending signal was not counted";
  EXPECT_FALSE(after.closed);
  std::vector<std::string> sent;
  for (const cef_sim::Call& call : cef_sim::calls("cef_browser_host_t::execute_dev_tools_method")) {
    sent.push_back(call.arguments);
  }
  EXPECT_EQ(sent.size(), 2u) << "Inspector enabled at registration and again for the new renderer";
}

// The renderer of the reload dies before its view is ready: that attempt can no longer succeed,
// so the second crash is a recovery of its own.
TEST_F(RendererRecovery, RendererThatDiesAgainAfterTheReloadIsRecoveredAgain) {
  cef_browser_t* browser = nullptr;
  run_steps({
      {[&] {
         browser = make_app_browser();
         hold_loads_ = true;
       },
       nullptr},
      crash(browser, 0s),
      // The reload's load must be held before the hold ends: one that reached the site later
      // would commit beside the second death and make its render view before the second reload.
      {nullptr, [&] { return count_calls(browser, "reload") == 1 && held_loads_ == 1; }},
      {[&] { hold_loads_ = false; }, nullptr},
      crash(browser, 5s),
      recovered(browser, 2),
      let_go(),
  });
  const std::string b = "browser_id=" + std::to_string(id_of(browser));
  const std::string source = " source=OnRenderProcessTerminated";
  EXPECT_THAT(lines(), ElementsAre(crashed(browser),
                                   "renderer recovery queued: " + b + " attempt=1/3" + source,
                                   "recovering internal renderer: " + b, crashed(browser),
                                   "renderer recovery queued: " + b + " attempt=2/3" + source,
                                   "recovering internal renderer: " + b));
  EXPECT_EQ(state().attempts.size(), 2u);
}

// The crash event of a crash already reported by the terminated callback, heard only after the
// reload was issued, is the same crash: one attempt, one reload.
TEST_F(RendererRecovery, OneCrashReportedAgainAfterTheReloadMakesOneAttempt) {
  cef_browser_t* browser = nullptr;
  run_steps({
      {[&] {
         browser = make_app_browser();
         register_crash_observer(browser, app_url_, state_, registration_);
         hold_loads_ = true;
       },
       [&] { return !state().subscription_scheduled; }},
      crash(browser, 0s, cef_sim::CrashEventOrder::None),
      {nullptr, [&] { return count_calls(browser, "reload") == 1; }},
      {[&] { cef_sim::dev_tools_event(browser, "Inspector.targetCrashed", ""); },
       [] { return engine_calls("cb cef_dev_tools_message_observer_t::on_dev_tools_event") == 1; }},
      {[&] {
         // The held reload gives way to a new load, whose render view ends the attempt.
         hold_loads_ = false;
         cef_sim::navigate(browser, kAppPage, false);
       },
       [&] { return !state().pending.has_value(); }},
      let_go(),
  });
  const std::string b = "browser_id=" + std::to_string(id_of(browser));
  EXPECT_THAT(
      lines(),
      ElementsAre(crashed(browser),
                  "renderer recovery queued: " + b +
                      " attempt=1/3 source=OnRenderProcessTerminated",
                  "recovering internal renderer: " + b,
                  "renderer crash observed: " + b + " source=Inspector.targetCrashed",
                  "renderer recovery already pending: " + b + " source=Inspector.targetCrashed"));
  EXPECT_EQ(state().attempts.size(), 1u);
  EXPECT_EQ(reloads_of(browser), 1u);
}

// The engine reports both kinds of signal in either order; the crash event may come first.
TEST_F(RendererRecovery, CrashEventBeforeTheTerminatedCallbackQueuesAndTheCallbackFindsItPending) {
  cef_browser_t* browser = nullptr;
  run_steps({
      observed(browser),
      crash(browser, 0s, cef_sim::CrashEventOrder::Before),
      recovered(browser, 1),
      let_go(),
  });
  const std::string b = "browser_id=" + std::to_string(id_of(browser));
  EXPECT_THAT(
      lines(),
      ElementsAre("renderer crash observed: " + b + " source=Inspector.targetCrashed",
                  "renderer recovery queued: " + b + " attempt=1/3 source=Inspector.targetCrashed",
                  crashed(browser),
                  "renderer recovery already pending: " + b + " source=OnRenderProcessTerminated",
                  "recovering internal renderer: " + b));
  EXPECT_EQ(state().attempts.size(), 1u);
}

TEST_F(RendererRecovery, ObserverIgnoresOtherEventsAndSubscribesAgainWhenTheAgentDetaches) {
  cef_browser_t* browser = nullptr;
  auto enables = [] { return engine_calls("cef_browser_host_t::execute_dev_tools_method"); };
  run_steps({
      {[&] {
         browser = make_app_browser();
         register_crash_observer(browser, app_url_, state_, registration_);
       },
       [&] { return enables() == 1 && !state().subscription_scheduled; }},
      {[&] {
         for (const char* other : {"Inspector.detached", "Inspector.targetcrashed",
                                   "Inspector.targetCrashed2", "Target.targetCrashed", ""}) {
           cef_sim::dev_tools_event(browser, other, "");
         }
         cef_sim::detach_dev_tools_agent(browser);
       },
       [&] { return enables() == 2 && !state().subscription_scheduled; }},
      let_go(),
  });
  EXPECT_THAT(lines(), IsEmpty());
  EXPECT_EQ(state().attempts.size(), 0u);
  EXPECT_EQ(reloads_of(browser), 0u);
  EXPECT_EQ(engine_calls("cb cef_dev_tools_message_observer_t::on_dev_tools_event"), 5u)
      << "every event reached the observer";
}

// The client's own road, as the engine drives it: on_after_created registers the observer for a
// browser that is no popup, the crash reports reach recovery through the client's request handler
// and the observer, a popup of the same client gets no observer, and on_before_close ends it.
TEST_F(RendererRecovery, ClientRegistersTheObserverForItsBrowserAndEndsItAtItsClose) {
  EngineRef<cef_client_t> client;
  EngineRef<cef_browser_t> browser;
  int id = 0;
  auto observers = [] {
    return engine_calls("cef_browser_host_t::add_dev_tools_message_observer");
  };
  run_steps({
      {[&] {
         client = EngineRef<cef_client_t>::adopt(make_client(app_client()));
         cef_window_info_t info{};
         info.size = sizeof(info);
         info.bounds = {0, 0, 800, 600};
         cef_browser_settings_t settings{};
         settings.size = sizeof(settings);
         const EngineString start(kAppPage);
         browser = EngineRef<cef_browser_t>::adopt(cef_browser_host_create_browser_sync(
             &info, client.reference_for_engine(), start.get(), &settings, nullptr, nullptr));
         ASSERT_TRUE(browser);
         id = browser.get()->get_identifier(browser.get());
       },
       [&] {
         return registered() && !state().subscription_scheduled &&
                !cef_sim::documents(browser.get()).empty();
       }},
      {[&] {
         now_ = start_;
         cef_sim::terminate_renderer(browser.get(), TS_PROCESS_CRASHED, 2);
       },
       [&] { return engine_calls("cef_browser_t::reload") == 1 && !state().pending.has_value(); }},
      {[&] {
         auto life_span = EngineRef<cef_life_span_handler_t>::adopt(
             client.get()->get_life_span_handler(client.get()));
         cef_browser_t* popup = make_app_browser(kAppPage, true);
         // Each slot takes over one reference of the browser.
         life_span.get()->on_after_created(
             life_span.get(), EngineRef<cef_browser_t>::share(popup).reference_for_engine());
         EXPECT_EQ(observers(), 1u) << "no observer for a popup";
         life_span.get()->on_before_close(
             life_span.get(), EngineRef<cef_browser_t>::share(popup).reference_for_engine());
         EXPECT_TRUE(registered()) << "the popup's close leaves the browser's registration";
         EXPECT_EQ(state().browser_id, id);
         auto host = EngineRef<cef_browser_host_t>::adopt(browser.get()->get_host(browser.get()));
         EXPECT_EQ(host.get()->try_close_browser(host.get()), 1);
       },
       [&] { return state().closed; }},
      {[&] {
         EXPECT_FALSE(registered()) << "on_before_close ended the registration";
         browser = {};
         client = {};
         let_go().act();
       },
       nullptr},
  });
  const std::string b = "browser_id=" + std::to_string(id);
  EXPECT_THAT(
      lines(),
      ElementsAre("renderer terminated: " + b +
                      " status=TerminationStatus(TS_PROCESS_CRASHED) error_code=2",
                  "renderer recovery queued: " + b +
                      " attempt=1/3 source=OnRenderProcessTerminated",
                  "renderer crash observed: " + b + " source=Inspector.targetCrashed",
                  "renderer recovery already pending: " + b + " source=Inspector.targetCrashed",
                  "recovering internal renderer: " + b));
  EXPECT_EQ(state().browser_id, std::nullopt);
}

TEST_F(RendererRecovery, FourthCrashWithinSixtyWholeSecondsIsSuppressedUntilTheFirstAgesOut) {
  cef_browser_t* browser = nullptr;
  run_steps({
      {[&] { browser = make_app_browser(); }, nullptr},
      crash(browser, 0s),
      recovered(browser, 1),
      crash(browser, 10s),
      recovered(browser, 2),
      crash(browser, 20s),
      recovered(browser, 3),
      crash(browser, 59900ms),
      {nullptr, terminated(4)},
      crash(browser, 60s),
      recovered(browser, 4),
      let_go(),
  });
  const std::string b = "browser_id=" + std::to_string(id_of(browser));
  const std::string source = " source=OnRenderProcessTerminated";
  const std::string crash = crashed(browser);
  EXPECT_THAT(lines(),
              ElementsAre(crash, "renderer recovery queued: " + b + " attempt=1/3" + source,
                          "recovering internal renderer: " + b, crash,
                          "renderer recovery queued: " + b + " attempt=2/3" + source,
                          "recovering internal renderer: " + b, crash,
                          "renderer recovery queued: " + b + " attempt=3/3" + source,
                          "recovering internal renderer: " + b, crash,
                          "renderer recovery suppressed: " + b + " limit=3/60s" + source, crash,
                          "renderer recovery queued: " + b + " attempt=3/3" + source,
                          "recovering internal renderer: " + b));
  EXPECT_EQ(state().browser_id, std::nullopt) << "without an observer the state stays unbound";
}

TEST_F(RendererRecovery, PagesOfAnotherOriginOrWithUserInformationAreNotRecovered) {
  std::vector<cef_browser_t*> others;
  run_steps({
      {[&] {
         for (const char* url : {"http://other.test/index.html",
                                 "http://user:secret@wendra.localhost/index.html", "about:blank"}) {
           others.push_back(make_app_browser(url));
           cef_sim::terminate_renderer(others.back(), TS_PROCESS_CRASHED, 2);
         }
       },
       terminated(3)},
      let_go(),
  });
  EXPECT_THAT(lines(), ElementsAre(crashed(others[0]), crashed(others[1]), crashed(others[2])))
      << "nothing but the reports of the deaths";
  for (cef_browser_t* browser : others) {
    EXPECT_EQ(reloads_of(browser), 0u);
  }
  EXPECT_EQ(state(), RecoveryState{});
}

TEST_F(RendererRecovery, SwitchedOffNothingIsRegisteredAndNothingHappens) {
  setenv(kRecoverySwitch, "true", 1);
  cef_browser_t* browser = nullptr;
  run_steps({
      {[&] {
         browser = make_app_browser();
         register_crash_observer(browser, app_url_, state_, registration_);
         cef_sim::terminate_renderer(browser, TS_PROCESS_CRASHED, 2);
       },
       terminated(1)},
      let_go(),
  });
  EXPECT_THAT(lines(), ElementsAre(crashed(browser)));
  EXPECT_FALSE(registered());
  EXPECT_EQ(engine_calls("cef_browser_host_t::add_dev_tools_message_observer"), 0u);
  EXPECT_EQ(reloads_of(browser), 0u);
  EXPECT_EQ(state(), RecoveryState{});
}

TEST_F(RendererRecovery, ObserverIsRegisteredOncePerBrowserAndReleasedOnClose) {
  cef_browser_t* browser = nullptr;
  cef_browser_t* popup = nullptr;
  run_steps({
      {[&] {
         browser = make_app_browser();
         register_crash_observer(browser, app_url_, state_, registration_);
         register_crash_observer(browser, app_url_, state_, registration_);
         // No app URL: nothing to recover, so nothing is registered.
         CrashRegistrationCell other = make_crash_registration_cell();
         register_crash_observer(browser, std::nullopt, state_, other);
         EXPECT_FALSE(other.with_read([](const auto& held) { return held.has_value(); }));
       },
       [&] { return !state().subscription_scheduled; }},
      {[&] {
         EXPECT_EQ(engine_calls("cef_browser_host_t::add_dev_tools_message_observer"), 1u);
         EXPECT_TRUE(registered());
         EXPECT_EQ(state().browser_id, id_of(browser));
         // A popup of the web view closing leaves the bound state and its registration alone.
         popup = make_app_browser(kAppPage, true);
         state_.with_lock([](RecoveryState& s) { s.pending = 7; });
         release_crash_observer(popup, state_, registration_);
         EXPECT_TRUE(registered());
         EXPECT_EQ(state().pending, 7u);
         release_crash_observer(browser, state_, registration_);
       },
       nullptr},
      let_go(),
  });
  EXPECT_FALSE(registered());
  const RecoveryState closed = state();
  EXPECT_TRUE(closed.closed);
  EXPECT_EQ(closed.browser_id, std::nullopt);
  EXPECT_EQ(closed.pending, std::nullopt);
  EXPECT_FALSE(closed.subscription_scheduled);
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(RendererRecovery, RejectedRegistrationWritesItsLineAndCrashReportsStillRecover) {
  cef_browser_t* browser = nullptr;
  run_steps({
      {[&] {
         browser = make_app_browser();
         cef_sim::refuse_dev_tools_observer();
         register_crash_observer(browser, app_url_, state_, registration_);
         EXPECT_FALSE(registered());
         EXPECT_EQ(state().browser_id, std::nullopt);
       },
       nullptr},
      crash(browser, 0s),
      recovered(browser, 1),
      let_go(),
  });
  const std::string b = "browser_id=" + std::to_string(id_of(browser));
  EXPECT_THAT(lines(),
              ElementsAre("renderer crash observer registration rejected: " + b, crashed(browser),
                          "renderer recovery queued: " + b +
                              " attempt=1/3 source=OnRenderProcessTerminated",
                          "recovering internal renderer: " + b));
}

TEST_F(RendererRecovery, RefusedSubscriptionWritesItsLineAndIsTriedAgainAtRenderViewReady) {
  cef_browser_t* browser = nullptr;
  run_steps({
      {[&] {
         browser = make_app_browser();
         cef_sim::refuse_dev_tools_method();
         register_crash_observer(browser, app_url_, state_, registration_);
       },
       [&] { return !state().subscription_scheduled; }},
      {[&] { cef_sim::render_view_ready(browser); },
       [&] { return engine_calls("cef_browser_host_t::execute_dev_tools_method") == 2; }},
      let_go(),
  });
  EXPECT_THAT(lines(), ElementsAre("renderer crash observer subscription rejected: browser_id=" +
                                   std::to_string(id_of(browser))));
}

TEST_F(RendererRecovery, TaskThatFindsTheBrowserGoneOrTheStateClosedDoesNotReload) {
  cef_browser_t* gone = nullptr;
  cef_browser_t* closing = nullptr;
  SharedRecoveryState other = make_recovery_state();
  run_steps({
      {[&] {
         gone = make_app_browser();
         request_renderer_recovery(gone, app_url_, other, CrashReport::Terminated);
         cef_sim::end_browser(gone);
         closing = make_app_browser();
         request_renderer_recovery(closing, app_url_, state_, CrashReport::Terminated);
         release_crash_observer(closing, state_, registration_);
       },
       [] { return cef_sim::pending_ui_tasks() == 0; }},
      let_go(),
  });
  EXPECT_EQ(reloads_of(gone), 0u);
  EXPECT_EQ(reloads_of(closing), 0u);
  EXPECT_EQ(other.with_lock([](RecoveryState& s) { return s.pending; }), std::nullopt)
      << "the task that found no app page ended its attempt";
  EXPECT_EQ(lines().size(), 2u) << "two queued lines, no recovering line";
}

TEST_F(RendererRecovery, RefusedTaskPostEndsTheAttemptWithItsLine) {
  cef_browser_t* browser = nullptr;
  run_steps({
      {[&] {
         browser = make_app_browser();
         cef_sim::refuse_posts();
         request_renderer_recovery(browser, app_url_, state_, CrashReport::CrashEvent);
       },
       nullptr},
      let_go(),
  });
  const std::string b = "browser_id=" + std::to_string(id_of(browser));
  EXPECT_THAT(
      lines(),
      ElementsAre("renderer recovery queued: " + b + " attempt=1/3 source=Inspector.targetCrashed",
                  "renderer recovery task rejected: " + b + " source=Inspector.targetCrashed"));
  EXPECT_EQ(state().pending, std::nullopt);
  EXPECT_EQ(state().attempts.size(), 1u);
}

TEST_F(RendererRecovery, RenderViewReadyEndsTheAttemptOnlyForTheBoundBrowser) {
  cef_browser_t* bound = nullptr;
  cef_browser_t* stranger = nullptr;
  SharedRecoveryState unbound = make_recovery_state();
  run_steps({
      {[&] {
         bound = make_app_browser();
         stranger = make_app_browser();
         state_.with_lock([&](RecoveryState& s) {
           s.browser_id = id_of(bound);
           s.pending = 4;
         });
         handle_render_view_ready(state_, stranger);
         EXPECT_EQ(state().pending, 4u);
         EXPECT_FALSE(state().subscription_scheduled) << "nothing scheduled for a stranger";
         handle_render_view_ready(state_, bound);
         EXPECT_EQ(state().pending, std::nullopt);
         EXPECT_TRUE(state().subscription_scheduled);

         unbound.with_lock([](RecoveryState& s) { s.pending = 2; });
         handle_render_view_ready(unbound, stranger);
         const RecoveryState after = unbound.with_lock([](RecoveryState& s) { return s; });
         EXPECT_EQ(after.pending, std::nullopt);
         EXPECT_FALSE(after.subscription_scheduled) << "an unbound state subscribes nothing";
       },
       [&] { return !state().subscription_scheduled; }},
      let_go(),
  });
  EXPECT_EQ(engine_calls("cef_browser_host_t::execute_dev_tools_method"), 1u);
}

// A state whose holder failed fatally: each entry point unlocks and stops, the registration is
// still ended at close, and only the recovery request says so.
TEST_F(RendererRecovery, PoisonedStateSkipsTheWorkAndStillEndsTheRegistration) {
  auto poisoner = sigmo::spawn_thread("poisoner", 0, [state = state_] {
    state.with_lock([](RecoveryState&) { sigmo::fatal("failure while recovering"); });
  });
  ASSERT_TRUE(poisoner.ok());
  (void)poisoner->join();
  ASSERT_TRUE(state_.poisoned());

  cef_browser_t* browser = nullptr;
  run_steps({
      {[&] {
         browser = make_app_browser();
         register_crash_observer(browser, app_url_, state_, registration_);
         EXPECT_TRUE(registered()) << "the registration does not need the state";
         request_renderer_recovery(browser, app_url_, state_, CrashReport::Terminated);
         handle_render_view_ready(state_, browser);
         release_crash_observer(browser, state_, registration_);
         EXPECT_FALSE(registered());
       },
       [] { return cef_sim::pending_ui_tasks() == 0; }},
      let_go(),
  });
  EXPECT_THAT(lines(),
              ElementsAre("renderer recovery state unavailable: browser_id=" +
                          std::to_string(id_of(browser)) + " source=OnRenderProcessTerminated"));
  EXPECT_EQ(reloads_of(browser), 0u);
  EXPECT_EQ(engine_calls("cef_browser_host_t::execute_dev_tools_method"), 0u)
      << "no subscription for a state that cannot be read";
}

} // namespace
} // namespace runtime
