// Custom-protocol requests through the engine, end to end: a web view's page fetch reaches the
// framework's handler on a worker thread through the factory registered on the request context,
// and the engine reads back what the responder stored. Until window creation registers the
// factories and records the web views, each test does both itself. Every test runs the real
// loop, whose shutdown ends protocol work before the engine's, and ends with an empty ledger.
#include "engine_fixture.h"

#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/request_handler/custom_scheme_handlers.h"
#include "runtime/cef_impl/request_handler/script_hash.h"
#include "runtime/cef_impl/window_entry.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace runtime {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Pair;

// What the framework's handlers saw, from any worker.
struct Seen {
  // The label the handler was called with, so tests can tell which web view's handler ran.
  std::string label;
  std::string method;
  std::string uri;
  // Name and value pairs in the order the request carried them; the names arrive lower-cased, as
  // the "accept" check below shows.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The worker the handler ran on, compared with the test thread to show the handler did not run
  // on the UI thread.
  std::thread::id thread;
};

// Handlers run on several workers at once, so every read and write of the list goes through one
// mutex.
class Recorder {
public:
  void add(std::string label, const sigmo::HttpRequest& request) {
    // The record is built before the lock is taken, so the copy of a large body is not made while
    // holding it.
    Seen seen{std::move(label),
              std::string(request.method.as_str()),
              request.uri,
              {},
              std::string(request.body.begin(), request.body.end()),
              std::this_thread::get_id()};
    for (const sigmo::Header& header : request.headers) {
      seen.headers.emplace_back(header.name.as_str(), header.value.bytes());
    }
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
    changed_.notify_all();
  }
  // Returns a copy taken under the lock, so the caller reads a snapshot while workers may still
  // add.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

private:
  // Mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

// An empty content type leaves the response without a Content-Type header; status defaults to 200.
sigmo::HttpResponse answer(std::string content_type, std::string body, std::uint16_t status = 200) {
  sigmo::HttpResponse response;
  response.status = sigmo::StatusCode::from(status).value();
  if (!content_type.empty()) {
    (void)response.headers.append("Content-Type", content_type).value();
  }
  response.body = sigmo::HttpBody(std::vector<std::uint8_t>(body.begin(), body.end()));
  return response;
}

// The page has a head tag ahead of its charset meta and a module script in its body, so the first
// test can see where the init scripts land.
const std::string kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>wendra page</title></head>"
    "<body><script type=\"module\" src=\"src/main.js\"></script></body></html>";

class ProtocolRoad : public testing_support::EngineTest {
protected:
  // UI thread. A new browser recorded as the only web view of a window of its own, serving
  // `protocols` with `scripts`; the table entry keeps the browser reference.
  cef_browser_t* add_webview(const SharedRuntimeState& state, std::string label,
                             std::map<std::string, wendra::ProtocolHandler> protocols,
                             std::vector<wendra::InitializationScript> scripts = {}) {
    // Each call draws a fresh window id, so each web view gets a window of its own.
    const std::uint32_t window_id = state.next_window_id.draw();
    cef_browser_t* browser = testing_support::make_window_browser(state, window_id);
    WebviewEntry webview{};
    webview.label = std::move(label);
    // The entry adopts the browser reference; the pointer returned to the caller is borrowed from
    // it.
    webview.kind = ChildBrowser{EngineRef<cef_browser_t>::adopt(browser)};
    // The browser's identifier is recorded here; the stranger browser in the first test has none
    // recorded and its request reaches no handler.
    webview.browser_id_cell = ThreadSafeCell<std::int32_t>(browser->get_identifier(browser));
    webview.protocol_table = share_protocol_handlers(std::move(protocols));
    // Scripts are hashed once when the web view is recorded and shared read-only from then on.
    webview.init_scripts =
        std::make_shared<const std::vector<ScriptWithHash>>(hash_init_scripts(std::move(scripts)));
    webview.webview_id = state.next_webview_id.draw();
    state.windows.with_write([&](WindowTable& table) {
      // Indexing creates the window entry for the new id.
      WindowEntry& window = table[window_id];
      window.label = "window-" + std::to_string(window_id);
      window.webviews.push_back(std::move(webview));
    });
    return browser;
  }

  // UI thread. One factory per protocol on the global request context, for http hosts
  // "<protocol>.localhost".
  void register_factories(const SharedRuntimeState& state,
                          std::vector<std::string> protocols = {"wendra", "ipc"}) {
    // The global context is released once the factories are registered.
    cef_request_context_t* context = cef_request_context_get_global_context();
    for (const std::string& protocol : protocols) {
      const EngineString scheme("http");
      const EngineString domain(protocol + ".localhost");
      // ASSERT inside a void helper returns from the helper only, so the caller carries on after a
      // failed registration.
      ASSERT_EQ(context->register_scheme_handler_factory(
                    context, scheme.get(), domain.get(),
                    make_custom_scheme_handler_factory(state, protocol)),
                1);
    }
    engine_release(context);
  }

  // A fetch still without a result counts as not done; an empty list counts as all done.
  static bool all_done(const std::vector<std::uint64_t>& fetches) {
    for (std::uint64_t id : fetches) {
      std::optional<cef_sim::FetchAnswer> result = cef_sim::fetch_result(id);
      if (!result || !result->done) {
        return false;
      }
    }
    return true;
  }

  std::int32_t run_until_fetched(CefRuntime runtime,
                                 std::function<void(const UiDispatchHandle&)> start) {
    // The loop runs until every fetch this test started has finished, so results can be read once
    // run returns.
    return run(std::move(runtime), std::move(start), 0, [this] { return all_done(fetches_); });
  }

  // Fetch ids in start order; tests index results by that order.
  std::vector<std::uint64_t> fetches_;
};

TEST_F(ProtocolRoad, PageReachesTheHandlerOnAWorkerAndComesBackWithScriptsAndNoStore) {
  auto recorder = std::make_shared<Recorder>();
  CefRuntime runtime = init_cef_runtime(start_args());
  // The work object is taken before the runtime is moved into the loop, so the test can still
  // check it after shutdown.
  std::shared_ptr<ProtocolWork> work = runtime.handle.state.protocol_work;
  // The first script is flagged true and the second false; the page fetch below still receives
  // both.
  const std::vector<wendra::InitializationScript> scripts = {{"window.__WENDRA__ = {};", true},
                                                             {"init2()", false}};
  run_until_fetched(std::move(runtime), [&](const UiDispatchHandle& handle) {
    std::map<std::string, wendra::ProtocolHandler> protocols;
    // The handler answers with a one-hour Cache-Control, which the engine-side answer checked
    // below replaces with no-store.
    protocols["wendra"] = [recorder](std::string label, sigmo::HttpRequest request,
                                     wendra::ProtocolResponder responder) {
      recorder->add(std::move(label), request);
      sigmo::HttpResponse response = answer("text/html; charset=utf-8", kPage);
      (void)response.headers.append("Cache-Control", "max-age=3600").value();
      std::move(responder)(std::move(response));
    };
    cef_browser_t* browser = add_webview(handle.state, "main", std::move(protocols), scripts);
    register_factories(handle.state);
    cef_sim::FetchSpec spec;
    spec.url = "http://wendra.localhost/index.html";
    // Mixed-case header names go out; the recorder sees them lower-cased.
    spec.headers = {{"Accept", "text/html"}, {"X-Trace", "1"}};
    fetches_.push_back(cef_sim::page_fetch(browser, spec));
    // A browser recorded in no window: its request must go to no handler and fail in the engine.
    cef_browser_t* stranger = cef_sim::make_browser({});
    fetches_.push_back(cef_sim::page_fetch(stranger, spec));
    engine_release(stranger); // the engine keeps it until it shuts down
  });

  std::vector<Seen> seen = recorder->seen();
  ASSERT_EQ(seen.size(), 1u) << "the stranger's request reached no handler";
  EXPECT_EQ(seen[0].label, "main");
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].uri, "http://wendra.localhost/index.html");
  EXPECT_THAT(seen[0].headers, Contains(Pair("accept", "text/html")));
  EXPECT_THAT(seen[0].headers, Contains(Pair("x-trace", "1")));
  EXPECT_EQ(seen[0].body, "");
  // The test thread is the loop's UI thread, so the handler's thread must differ from it.
  EXPECT_NE(seen[0].thread, std::this_thread::get_id()) << "not on the UI thread";

  const cef_sim::FetchAnswer page = *cef_sim::fetch_result(fetches_[0]);
  EXPECT_EQ(page.error, 0);
  EXPECT_EQ(page.status, 200);
  // The MIME type is the content type without its charset parameter, while the full header still
  // reaches the engine.
  EXPECT_EQ(page.mime_type, "text/html");
  EXPECT_THAT(page.headers, Contains(Pair("content-type", "text/html; charset=utf-8")));
  EXPECT_THAT(page.headers, Contains(Pair("Cache-Control", "no-store")));
  EXPECT_THAT(page.headers, testing::Not(Contains(Pair(testing::_, "max-age=3600"))));
  // The scripts sit right after the head tag, before the charset meta, in list order, and the rest
  // of the page is byte for byte the handler's.
  EXPECT_EQ(page.body, "<!DOCTYPE html><html><head><script>window.__WENDRA__ = {};</script>"
                       "<script>init2()</script><meta charset=\"utf-8\"><title>wendra page</title>"
                       "</head><body><script type=\"module\" src=\"src/main.js\"></script></body>"
                       "</html>")
      << "the page's own bytes with the scripts after its head tag";

  const cef_sim::FetchAnswer refused = *cef_sim::fetch_result(fetches_[1]);
  EXPECT_NE(refused.error, 0) << "the stranger's request is left to the engine, which fails it";
  // After the loop ends no worker is still running.
  EXPECT_EQ(work->running_workers(), 0u);
}

TEST_F(ProtocolRoad, PostBodyOfSeveralElementsAndALargeBodyArriveWhole) {
  const auto file = folder_ / "upload.bin";
  std::ofstream(file, std::ios::binary) << "|from a file|";
  // 5 MiB plus 7 bytes in a repeating a-to-z pattern, so a lost, doubled or reordered chunk
  // changes the bytes, not just the size.
  std::string large(5 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<char>('a' + i % 26);
  }
  auto recorder = std::make_shared<Recorder>();
  run_until_fetched(init_cef_runtime(start_args()), [&](const UiDispatchHandle& handle) {
    std::map<std::string, wendra::ProtocolHandler> protocols;
    protocols["ipc"] = [recorder](std::string label, sigmo::HttpRequest request,
                                  wendra::ProtocolResponder responder) {
      recorder->add(std::move(label), request);
      std::move(responder)(answer("application/json", "\"token\""));
    };
    protocols["wendra"] = [large](std::string, sigmo::HttpRequest,
                                  wendra::ProtocolResponder responder) {
      std::move(responder)(answer("application/octet-stream", large));
    };
    cef_browser_t* browser = add_webview(handle.state, "main", std::move(protocols));
    register_factories(handle.state);
    cef_sim::FetchSpec post;
    post.method = "POST";
    post.url = "http://ipc.localhost/gui_session";
    post.headers = {{"Content-Type", "application/json"}};
    post.body = "{\"cmd\":\"gui_session\"}";
    // The same file appears as two elements, so its text must show up twice, after the inline
    // bytes and in element order.
    post.files = {file.string(), file.string()};
    fetches_.push_back(cef_sim::page_fetch(browser, post));
    cef_sim::FetchSpec big;
    big.url = "http://wendra.localhost/big.bin";
    fetches_.push_back(cef_sim::page_fetch(browser, big));
  });

  std::vector<Seen> seen = recorder->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].uri, "http://ipc.localhost/gui_session");
  // The handler gets one body: the inline bytes, then each file element's contents in turn.
  EXPECT_EQ(seen[0].body, "{\"cmd\":\"gui_session\"}|from a file||from a file|");
  const cef_sim::FetchAnswer command = *cef_sim::fetch_result(fetches_[0]);
  EXPECT_EQ(command.body, "\"token\"");
  EXPECT_EQ(command.mime_type, "application/json");
  const cef_sim::FetchAnswer blob = *cef_sim::fetch_result(fetches_[1]);
  EXPECT_EQ(blob.error, 0);
  EXPECT_EQ(blob.body.size(), large.size());
  EXPECT_TRUE(blob.body == large) << "the body streamed completely and in order";
}

// The engine reads the request on its I/O thread inside a slot that must not throw: a file
// element it cannot read (here a folder) is left out and the request is still served.
TEST_F(ProtocolRoad, PostWithAnUnreadableFileElementIsStillServed) {
  auto recorder = std::make_shared<Recorder>();
  run_until_fetched(init_cef_runtime(start_args()), [&](const UiDispatchHandle& handle) {
    std::map<std::string, wendra::ProtocolHandler> protocols;
    protocols["ipc"] = [recorder](std::string label, sigmo::HttpRequest request,
                                  wendra::ProtocolResponder responder) {
      recorder->add(std::move(label), request);
      std::move(responder)(answer("application/json", "\"ok\""));
    };
    cef_browser_t* browser = add_webview(handle.state, "main", std::move(protocols));
    register_factories(handle.state, {"ipc"});
    cef_sim::FetchSpec post;
    post.method = "POST";
    post.url = "http://ipc.localhost/upload";
    post.body = "{}";
    // A folder as a file element; the expected body is the inline "{}" alone.
    post.files = {folder_.string()};
    fetches_.push_back(cef_sim::page_fetch(browser, post));
  });
  std::vector<Seen> seen = recorder->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(cef_sim::fetch_result(fetches_[0])->body, "\"ok\"");
}

TEST_F(ProtocolRoad, DroppedResponderFailsTheRequestInsteadOfLeavingItWaiting) {
  run_until_fetched(init_cef_runtime(start_args()), [&](const UiDispatchHandle& handle) {
    std::map<std::string, wendra::ProtocolHandler> protocols;
    // The handler returns without ever calling its responder, which is destroyed with the
    // handler's arguments.
    protocols["wendra"] = [](std::string, sigmo::HttpRequest, wendra::ProtocolResponder) {};
    cef_browser_t* browser = add_webview(handle.state, "main", std::move(protocols));
    register_factories(handle.state);
    cef_sim::FetchSpec spec;
    spec.url = "http://wendra.localhost/index.html";
    fetches_.push_back(cef_sim::page_fetch(browser, spec));
  });
  const cef_sim::FetchAnswer result = *cef_sim::fetch_result(fetches_[0]);
  // Dropping the responder ends the request with ERR_ABORTED, and the engine records no abandoned
  // request.
  EXPECT_EQ(result.error, ERR_ABORTED);
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Note::AbandonedRequest), 0u);
}

TEST_F(ProtocolRoad, TwoWebViewsWithTheSameProtocolEachGetTheirOwnHandlerLabelAndScripts) {
  auto recorder = std::make_shared<Recorder>();
  run_until_fetched(init_cef_runtime(start_args()), [&](const UiDispatchHandle& handle) {
    // The engine takes a fetch on its I/O thread at once: the factory must be there first.
    register_factories(handle.state, {"ipc"});
    for (const char* label : {"left", "right"}) {
      std::map<std::string, wendra::ProtocolHandler> protocols;
      // Both web views serve the same protocol on the same factory; each handler captures its own
      // label, so the body tells which handler answered.
      protocols["ipc"] = [recorder, label](std::string given, sigmo::HttpRequest request,
                                           wendra::ProtocolResponder responder) {
        recorder->add(given, request);
        std::move(responder)(answer("text/html", std::string("<p>") + label));
      };
      // Each web view has its own init script, so a crossed table would show the other label's
      // script.
      cef_browser_t* browser = add_webview(handle.state, label, std::move(protocols),
                                           {{std::string("init_") + label + "()", false}});
      cef_sim::FetchSpec spec;
      spec.url = "http://ipc.localhost/x";
      // A main-frame request, so the undeclared text/html answer still takes the scripts.
      spec.resource_type = RT_MAIN_FRAME;
      fetches_.push_back(cef_sim::page_fetch(browser, spec));
    }
  });
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string label = i == 0 ? "left" : "right";
    // The answer has no head tag, so the script goes at the very start of the body.
    EXPECT_EQ(cef_sim::fetch_result(fetches_[i])->body,
              "<script>init_" + label + "()</script><p>" + label);
  }
  std::vector<std::string> labels;
  for (const Seen& seen : recorder->seen()) {
    labels.push_back(seen.label);
  }
  // Unordered, since the two requests run on workers in any order.
  EXPECT_THAT(labels, testing::UnorderedElementsAre("left", "right"));
}

// The engine's request tells which document a page is: one that declares no encoding takes the
// scripts only as a main frame's, since in a frame the browser may read it in its parent's
// encoding; one that declares its encoding takes them whatever asks for it.
TEST_F(ProtocolRoad, AnUndeclaredPageTakesScriptsOnlyAsAMainFramesDocument) {
  struct Row {
    cef_resource_type_t type;
    std::string content_type;
    std::string served;
  };
  // Each row's index is the last URL segment; the handler reads it back to choose the content
  // type.
  const std::vector<Row> rows = {
      {RT_MAIN_FRAME, "text/html", "<script>A()</script><p>x"},
      {RT_SUB_FRAME, "text/html", "<p>x"},
      {RT_OBJECT, "text/html", "<p>x"},
      {RT_XHR, "text/html", "<p>x"},
      {RT_SUB_FRAME, "text/html; charset=utf-8", "<script>A()</script><p>x"},
  };
  run_until_fetched(init_cef_runtime(start_args()), [&](const UiDispatchHandle& handle) {
    register_factories(handle.state, {"ipc"});
    std::map<std::string, wendra::ProtocolHandler> protocols;
    protocols["ipc"] = [rows](std::string, sigmo::HttpRequest request,
                              wendra::ProtocolResponder responder) {
      const std::size_t row = std::stoul(request.uri.substr(request.uri.rfind('/') + 1));
      std::move(responder)(answer(rows[row].content_type, "<p>x"));
    };
    cef_browser_t* browser =
        add_webview(handle.state, "main", std::move(protocols), {{"A()", false}});
    for (std::size_t row = 0; row < rows.size(); ++row) {
      cef_sim::FetchSpec spec;
      spec.url = "http://ipc.localhost/" + std::to_string(row);
      spec.resource_type = rows[row].type;
      fetches_.push_back(cef_sim::page_fetch(browser, spec));
    }
  });
  for (std::size_t row = 0; row < rows.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const cef_sim::FetchAnswer result = *cef_sim::fetch_result(fetches_[row]);
    // Only the main frame row and the row whose content type declares utf-8 get the script;
    // sub-frame, object and XHR fetches of undeclared HTML come back untouched.
    EXPECT_EQ(result.body, rows[row].served);
  }
}

// 500 requests in flight together over four web views, half of them answered from another
// thread after the handler returned: each answered once with its own body, nothing left running.
TEST_F(ProtocolRoad, ManyRequestsAtOnceEachAnsweredOnceWithItsOwnBody) {
  constexpr int kWebviews = 4;
  constexpr int kRequests = 500;
  auto recorder = std::make_shared<Recorder>();
  auto late_answers = std::make_shared<std::vector<std::thread>>();
  auto late_mutex = std::make_shared<std::mutex>();
  CefRuntime runtime = init_cef_runtime(start_args());
  std::shared_ptr<ProtocolWork> work = runtime.handle.state.protocol_work;
  run_until_fetched(std::move(runtime), [&](const UiDispatchHandle& handle) {
    std::vector<cef_browser_t*> browsers;
    for (int w = 0; w < kWebviews; ++w) {
      const std::string label = "view" + std::to_string(w);
      std::map<std::string, wendra::ProtocolHandler> protocols;
      // Every web view gets its own handler writing its label and the URI into the body, so a
      // reply routed to the wrong request or web view shows.
      protocols["wendra"] = [recorder, late_answers,
                             late_mutex](std::string given, sigmo::HttpRequest request,
                                         wendra::ProtocolResponder responder) {
        recorder->add(given, request);
        std::string body = given + " " + request.uri;
        // A URI ending in "/1" or in the digit 3 is answered late, so r/1 and r/13 go late while
        // r/11 does not.
        if (request.uri.ends_with("/1") || request.uri.ends_with("3")) {
          std::lock_guard lock(*late_mutex);
          // The thread owns the moved responder; the lambda is mutable so the captured responder
          // can be moved when called.
          late_answers->emplace_back([body, responder = std::move(responder)]() mutable {
            std::move(responder)(answer("text/plain", body));
          });
          return;
        }
        std::move(responder)(answer("text/plain", body));
      };
      browsers.push_back(add_webview(handle.state, label, std::move(protocols)));
    }
    register_factories(handle.state);
    // Requests go round-robin: request i goes to web view i % 4, so r/6 goes to view2.
    for (int i = 0; i < kRequests; ++i) {
      cef_sim::FetchSpec spec;
      spec.url = "http://wendra.localhost/r/" + std::to_string(i);
      fetches_.push_back(
          cef_sim::page_fetch(browsers[static_cast<std::size_t>(i % kWebviews)], spec));
    }
  });
  {
    // The loop ended only once every fetch had finished, so each late thread has answered; joining
    // reaps them before the vector and its joinable threads are destroyed.
    std::lock_guard lock(*late_mutex);
    for (std::thread& thread : *late_answers) {
      thread.join();
    }
  }
  // 500 handler calls for 500 requests: none repeated, none lost.
  EXPECT_EQ(recorder->count(), static_cast<std::size_t>(kRequests)) << "one handler call each";
  for (int i = 0; i < kRequests; ++i) {
    const cef_sim::FetchAnswer result =
        *cef_sim::fetch_result(fetches_[static_cast<std::size_t>(i)]);
    EXPECT_EQ(result.body, "view" + std::to_string(i % kWebviews) + " http://wendra.localhost/r/" +
                               std::to_string(i));
  }
  EXPECT_EQ(work->running_workers(), 0u);
  // Nothing is still running or queued once the loop has ended.
  EXPECT_EQ(work->waiting_requests(), 0u);
}

// A handler that answers after the window closed and the loop ended: the shutdown cancelled the
// request before the engine went, and the late answer touches nothing.
TEST_F(ProtocolRoad, AnswerAfterTheLoopEndedIsDroppedQuietly) {
  // The responder is kept outside the handler; the mutex is needed because the handler stores it
  // on a worker while the stop check reads it on the loop thread.
  auto kept = std::make_shared<std::optional<wendra::ProtocolResponder>>();
  auto kept_mutex = std::make_shared<std::mutex>();
  CefRuntime runtime = init_cef_runtime(start_args());
  std::shared_ptr<ProtocolWork> work = runtime.handle.state.protocol_work;
  run(
      std::move(runtime),
      [&](const UiDispatchHandle& handle) {
        std::map<std::string, wendra::ProtocolHandler> protocols;
        protocols["wendra"] = [kept, kept_mutex](std::string, sigmo::HttpRequest,
                                                 wendra::ProtocolResponder responder) {
          std::lock_guard lock(*kept_mutex);
          kept->emplace(std::move(responder));
        };
        cef_browser_t* browser = add_webview(handle.state, "main", std::move(protocols));
        register_factories(handle.state);
        cef_sim::FetchSpec spec;
        spec.url = "http://wendra.localhost/index.html";
        fetches_.push_back(cef_sim::page_fetch(browser, spec));
      },
      0,
      [&] {
        std::lock_guard lock(*kept_mutex);
        // The loop ends once the handler has stored the responder and returned, leaving the
        // request open at shutdown.
        return kept->has_value() && work->running_workers() == 0;
      });
  // After shutdown the work no longer accepts requests and none is waiting: the open one was
  // cancelled.
  EXPECT_FALSE(work->accepting());
  EXPECT_EQ(work->waiting_requests(), 0u);
  const cef_sim::Mark mark = cef_sim::mark();
  // The kept responder is called after the loop and the engine are gone.
  std::move (**kept)(answer("text/html", kPage));
  // Nothing is recorded in the engine's ledger from the mark onward, so the late answer touched
  // nothing.
  EXPECT_TRUE(cef_sim::since(mark).zero()) << cef_sim::since(mark).describe();
  // The responder is destroyed here, on the test thread, after its call.
  kept->reset();
}

// A worker still inside its handler when the loop ends holds the shutdown only for the bound;
// its answer afterwards is dropped quietly.
TEST_F(ProtocolRoad, ShutdownWaitsForARunningWorkerOnlyForItsBound) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto entered = std::make_shared<std::atomic<bool>>(false);
  CefRuntime runtime = init_cef_runtime(start_args());
  // A work object with a 50 ms bound replaces the default before the loop starts, so shutdown
  // waits for a stuck worker no more than that.
  runtime.handle.state.protocol_work =
      std::make_shared<ProtocolWork>(std::chrono::milliseconds(50));
  std::shared_ptr<ProtocolWork> work = runtime.handle.state.protocol_work;
  run(
      std::move(runtime),
      [&](const UiDispatchHandle& handle) {
        std::map<std::string, wendra::ProtocolHandler> protocols;
        protocols["wendra"] = [released, entered](std::string, sigmo::HttpRequest,
                                                  wendra::ProtocolResponder responder) {
          entered->store(true);
          // The handler blocks until the test releases it, which keeps the worker running through
          // the shutdown.
          released.wait();
          std::move(responder)(answer("text/plain", "late"));
        };
        cef_browser_t* browser = add_webview(handle.state, "main", std::move(protocols));
        register_factories(handle.state);
        cef_sim::FetchSpec spec;
        spec.url = "http://wendra.localhost/slow";
        fetches_.push_back(cef_sim::page_fetch(browser, spec));
      },
      0, [&] { return entered->load(); });
  // run returned while the worker was still blocked, so shutdown waited only for its bound.
  EXPECT_EQ(work->running_workers(), 1u) << "the loop ended without it";
  const cef_sim::Mark mark = cef_sim::mark();
  release->set_value();
  // The released handler answers and its worker exits; the test polls until the running count
  // reaches zero.
  while (work->running_workers() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The answer given after shutdown left no mark in the engine's ledger.
  EXPECT_TRUE(cef_sim::since(mark).zero()) << cef_sim::since(mark).describe();
}

} // namespace
} // namespace runtime
