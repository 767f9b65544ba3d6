// The handler objects with the simulated engine calling them: a native browser made with the
// runtime's client loads a foreign site (loads, titles and initialization scripts as the engine
// reports them, sub-frames included), and the navigation watchdog of a new browser brings a
// blank browser to its start page and ends by itself. Each test runs the real loop, whose
// shutdown joins the watchdogs before the engine's, and ends with an empty ledger.
#include "engine_fixture.h"

#include "runtime/cef_impl/client_handler.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

namespace runtime {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

constexpr const char* kSite = "http://foreign.test";

void add_foreign_site() {
  cef_sim::add_virtual_site(kSite, [](const cef_sim::VirtualRequest& request) {
    cef_sim::VirtualAnswer answer;
    if (request.url == "http://foreign.test/page") {
      answer.body = "<html><head><title>Foreign</title></head>"
                    "<body><iframe src=\"/frame\"></iframe></body></html>";
    } else if (request.url == "http://foreign.test/frame") {
      answer.body = "<html><body>inner</body></html>";
    } else {
      answer.status = 404;
      answer.body = "<html><head><title>Missing</title></head></html>";
    }
    return answer;
  });
}

class HandlersInEngine : public testing_support::EngineTest {
protected:
  ClientPayload payload(const SharedRuntimeState& state, std::string start_url) {
    ClientPayload p;
    p.custom_hosts = {"wendra.localhost", "ipc.localhost"};
    p.custom_scheme = "http";
    p.shared_state = state;
    p.start_url = std::move(start_url);
    p.window_id = 77; // no such window: its closing ends nothing
    p.init_scripts = std::make_shared<const std::vector<ScriptWithHash>>(
        std::vector<ScriptWithHash>{{"main_only()", true, ""}, {"everywhere()", false, ""}});
    p.load_observer =
        share_callable(wendra::LoadObserver([this](sigmo::Url url, wendra::LoadPhase phase) {
          loads_.push_back(url.href() +
                           (phase == wendra::LoadPhase::Started ? " started" : " finished"));
        }));
    p.title_observer = share_callable(
        wendra::TitleObserver([this](std::string title) { titles_.push_back(title); }));
    return p;
  }

  // A native top-level browser made with the client, as window creation does: one reference for
  // the engine, the creator's own released after the call.
  EngineRef<cef_browser_t> create_browser(ClientPayload p, const std::string& url) {
    auto client = EngineRef<cef_client_t>::adopt(make_client(std::move(p)));
    cef_window_info_t info{};
    info.size = sizeof(info);
    info.style = WS_VISIBLE;
    info.bounds = {0, 0, 800, 600};
    cef_browser_settings_t settings{};
    settings.size = sizeof(settings);
    const EngineString start(url);
    return EngineRef<cef_browser_t>::adopt(cef_browser_host_create_browser_sync(
        &info, client.reference_for_engine(), start.get(), &settings, nullptr, nullptr));
  }

  static bool frame_got_script(cef_browser_t* browser, const std::string& url) {
    for (const cef_sim::DocumentRecord& document : cef_sim::documents(browser)) {
      if (document.url == url && !document.scripts.empty()) {
        return true;
      }
    }
    return false;
  }

  bool heard(const std::string& load) const {
    return std::find(loads_.begin(), loads_.end(), load) != loads_.end();
  }

  std::vector<std::string> loads_;
  std::vector<std::string> titles_;
};

TEST_F(HandlersInEngine, ForeignPagesReportLoadsAndTitlesAndGetTheScriptsOnceWhen2xx) {
  add_foreign_site();
  EngineRef<cef_browser_t> browser;
  std::vector<cef_sim::DocumentRecord> documents;
  int stage = 0;
  run(
      init_cef_runtime(start_args()),
      [&](const UiDispatchHandle& handle) {
        browser = create_browser(payload(handle.state, "http://foreign.test/page"),
                                 "http://foreign.test/page");
        ASSERT_TRUE(browser);
      },
      0,
      [&] {
        // The iframe ends its own load after the main frame's; a main-frame navigation cancels
        // an iframe still loading, so wait for its script first.
        if (stage == 0 && heard("http://foreign.test/page finished") &&
            frame_got_script(browser.get(), "http://foreign.test/frame")) {
          cef_sim::navigate(browser.get(), "http://foreign.test/missing", false);
          stage = 1;
        } else if (stage == 1 && heard("http://foreign.test/missing finished")) {
          documents = cef_sim::documents(browser.get());
          auto host = EngineRef<cef_browser_host_t>::adopt(
              call_method(browser.get(), &cef_browser_t::get_host));
          call_method(host.get(), &cef_browser_host_t::try_close_browser);
          stage = 2;
        } else if (stage == 2 && call_method(browser.get(), &cef_browser_t::is_valid) == 0) {
          browser.reset();
          stage = 3;
        }
        return stage == 3;
      });

  EXPECT_THAT(loads_,
              ElementsAre("http://foreign.test/page started", "http://foreign.test/page finished",
                          "http://foreign.test/missing started",
                          "http://foreign.test/missing finished"));
  EXPECT_THAT(titles_, Contains("Foreign"));
  std::map<std::string, std::vector<std::string>> scripts;
  for (const cef_sim::DocumentRecord& document : documents) {
    for (const cef_sim::ScriptRecord& script : document.scripts) {
      scripts[document.url].push_back(script.code + " @ " + script.url);
    }
  }
  EXPECT_THAT(scripts["http://foreign.test/page"],
              ElementsAre("main_only() @ http://__wendra_init_script__",
                          "everywhere() @ http://__wendra_init_script__"));
  EXPECT_THAT(scripts["http://foreign.test/frame"],
              ElementsAre("everywhere() @ http://__wendra_init_script__"));
  EXPECT_THAT(scripts["http://foreign.test/missing"], IsEmpty());
}

TEST_F(HandlersInEngine, WatchdogBringsABlankBrowserToItsStartPageAndEndsByItself) {
  add_foreign_site();
  cef_browser_t* blank = nullptr;
  cef_frame_t* main_frame = nullptr;
  std::shared_ptr<NavigationWatchdogs> watchdogs;
  std::vector<std::string> calls;
  std::string url;
  run(
      init_cef_runtime(start_args()),
      [&](const UiDispatchHandle& handle) {
        watchdogs = handle.state.navigation_watchdogs;
        auto client = EngineRef<cef_client_t>::adopt(
            make_client(payload(handle.state, "http://foreign.test/page")));
        blank = cef_sim::make_browser({.client = client.reference_for_engine()});
        main_frame = cef_sim::make_frame(blank); // watched from now on
        auto life_span = EngineRef<cef_life_span_handler_t>::adopt(
            client.get()->get_life_span_handler(client.get()));
        life_span.get()->on_after_created(life_span.get(),
                                          EngineRef<cef_browser_t>::share(blank).hand_over());
        ASSERT_EQ(watchdogs->running(), 1u);
      },
      0,
      [&] {
        if (watchdogs->running() != 0) {
          return false;
        }
        if (blank != nullptr) {
          calls = cef_sim::object_calls(main_frame).value_or(std::vector<std::string>{});
          engine_release(std::exchange(main_frame, nullptr));
          auto frame =
              EngineRef<cef_frame_t>::adopt(call_method(blank, &cef_browser_t::get_main_frame));
          url = take_userfree_string(call_method(frame.get(), &cef_frame_t::get_url));
          engine_release(std::exchange(blank, nullptr));
        }
        return true;
      });

  EXPECT_EQ(url, "http://foreign.test/page");
  EXPECT_THAT(loads_, Contains("http://foreign.test/page finished"));
  // A pass loads the page while the frame is still blank; on a busy machine the load may not
  // have reached the frame by the next pass, which loads it again.
  EXPECT_GE(std::count(calls.begin(), calls.end(), "load_url http://foreign.test/page"), 1);
}

// The engine's questions with a callback get the runtime's answer "not handled here", and each
// callback is let go of, so the engine goes on with its default.
TEST_F(HandlersInEngine, QuestionsWithACallbackAreLeftToTheEngineAndTheirCallbacksReleased) {
  EngineRef<cef_browser_t> browser;
  std::vector<std::string> heard;
  auto note = [&heard](std::string what) {
    return [&heard, what](cef_sim::CallbackAnswer answer) {
      heard.push_back(what + " " + std::to_string(answer.slot) + " " + answer.callback);
    };
  };
  run(
      init_cef_runtime(start_args()),
      [&](const UiDispatchHandle& handle) {
        auto client = EngineRef<cef_client_t>::adopt(
            make_client(payload(handle.state, "http://foreign.test/page")));
        browser = EngineRef<cef_browser_t>::adopt(
            cef_sim::make_browser({.client = client.reference_for_engine()}));
        ASSERT_TRUE(browser);
        cef_sim::auth_challenge(browser.get(), {}, note("auth"));
        cef_sim::certificate_error(browser.get(), static_cast<cef_errorcode_t>(-201),
                                   "https://foreign.test/", note("certificate"));
        cef_sim::select_client_certificate(browser.get(), false, "foreign.test", 443, 2,
                                           note("client certificate"));
        cef_sim::renderer_unresponsive(browser.get(), note("unresponsive"));
        cef_sim::quick_menu(browser.get(), {1, 2}, {3, 4}, 0, note("quick menu"));
        cef_sim::quick_menu_command(browser.get(), 1, 0, [&heard](int answer) {
          heard.push_back("quick menu command " + std::to_string(answer));
        });
      },
      0,
      [&] {
        if (heard.size() == 6 && browser) {
          cef_sim::end_browser(browser.get());
          browser.reset();
        }
        return !browser;
      });

  EXPECT_THAT(heard,
              UnorderedElementsAre("auth 0 released", "certificate 0 released",
                                   "client certificate 0 released", "unresponsive 0 released",
                                   "quick menu 0 released", "quick menu command 0"));
}

} // namespace
} // namespace runtime
