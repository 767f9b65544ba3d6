// Serving /index.html through the whole custom-protocol road (factory, resource handler, worker
// thread, framework handler, responder with script injection, engine read) beside two floors
// measured in the same run: the same framework handler called directly, and called inside a
// thread spawned and joined around it (the road's one worker per request). The engine is the
// simulated one, started in this process whatever CEF_SIM_CONTENT_BACKEND says; the main thread is
// its UI thread, and the requests are the page fetches of a browser recorded as a web view, issued
// one at a time from a worker.
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/request_handler/custom_scheme_handlers.h"
#include "runtime/cef_impl/request_handler/script_hash.h"
#include "runtime/cef_impl/window_entry.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/run_loop.h"
#include "runtime/lib/startup.h"

#include "cef_sim/control.h"
#include "lib/thread.h"
#include "win32_sim/control.h"

#include <benchmark/benchmark.h>
#include <knownfolders.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace runtime;
using Clock = std::chrono::steady_clock;

// A page the size of the application's own, and a page script of the framework's size.
const std::string kPage = [] {
  std::string page = "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\">"
                     "<title>Orbel Sigmo</title><link rel=\"stylesheet\" href=\"src/app.css\">"
                     "</head><body><main id=\"app\">";
  for (int i = 0; i < 40; ++i) {
    page += "<section class=\"panel\"><h2>Panel " + std::to_string(i) +
            "</h2><p>Drop a PNG here to get a verified SVG.</p></section>";
  }
  return page + "</main><script type=\"module\" src=\"src/main.js\"></script></body></html>";
}();
const std::string kPageScript = "window.__WENDRA__ = {" + std::string(2000, ' ') + "};";

void serve_page(std::string /*label*/, sigmo::HttpRequest /*request*/,
                wendra::ProtocolResponder responder) {
  sigmo::HttpResponse response;
  (void)response.headers.append("Content-Type", "text/html").value();
  response.body = sigmo::HttpBody::borrowed_for_run(
      {reinterpret_cast<const std::uint8_t*>(kPage.data()), kPage.size()});
  std::move(responder)(std::move(response));
}

cef_browser_t* page_browser = nullptr;

struct Figures {
  double median_ns = 0;
  double per_second = 0;
};
Figures road, engine_floor, direct, spawn_join;

// Each benchmark runs for about this long: a median is steady after a few hundred requests, and
// a request through the road takes milliseconds on a loaded machine.
constexpr double kMinSeconds = 0.2;

Figures measure(benchmark::State& state, const std::function<void()>& one_request) {
  std::vector<double> latencies;
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto begin = Clock::now();
    one_request();
    latencies.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
  Figures figures{latencies[latencies.size() / 2], static_cast<double>(latencies.size()) / total};
  state.counters["median_us"] = figures.median_ns / 1000;
  state.counters["requests_per_s"] = figures.per_second;
  return figures;
}

sigmo::HttpRequest index_request() {
  sigmo::HttpRequest request;
  request.uri = "http://wendra.localhost/index.html";
  return request;
}

// The framework handler's answer lands here in the floors.
wendra::ProtocolResponder local_responder(std::optional<sigmo::HttpResponse>& out) {
  return wendra::ProtocolResponder(
      [&out](sigmo::HttpResponse response) { out = std::move(response); }, [] {});
}

// One page fetch of the web view's browser, waited for by polling its answer.
void fetch_and_wait(const std::string& url, std::size_t least_size) {
  cef_sim::FetchSpec spec;
  spec.url = url;
  const std::uint64_t id = cef_sim::page_fetch(page_browser, spec);
  for (;;) {
    std::optional<cef_sim::FetchAnswer> answer = cef_sim::fetch_result(id);
    if (answer && answer->done) {
      if (answer->error != 0 || answer->body.size() < least_size) {
        std::fprintf(stderr, "fetch of %s failed: error %d\n", url.c_str(), answer->error);
        std::abort();
      }
      return;
    }
    std::this_thread::yield();
  }
}

void BM_ServeThroughTheRoad(benchmark::State& state) {
  // The injected page script makes the served page longer than the handler's.
  road = measure(state, [] {
    fetch_and_wait("http://wendra.localhost/index.html", kPage.size() + kPageScript.size());
  });
}
BENCHMARK(BM_ServeThroughTheRoad)->UseRealTime()->MinTime(kMinSeconds);

// What the engine's own fetch costs without the runtime: the same page from a site the engine
// serves itself, through the same page fetch and polling.
void BM_EngineServesTheSamePageItself(benchmark::State& state) {
  engine_floor =
      measure(state, [] { fetch_and_wait("http://floor.test/index.html", kPage.size()); });
}
BENCHMARK(BM_EngineServesTheSamePageItself)->UseRealTime()->MinTime(kMinSeconds);

// The runtime's own work on the answer: the page parsed, the script injected, serialized.
void BM_InjectionIntoThePage(benchmark::State& state) {
  const std::vector<ScriptWithHash> scripts = hash_init_scripts({{kPageScript, true}});
  for (auto _ : state) {
    sigmo::HttpResponse response;
    (void)response.headers.append("Content-Type", "text/html").value();
    response.body = sigmo::HttpBody::borrowed_for_run(
        {reinterpret_cast<const std::uint8_t*>(kPage.data()), kPage.size()});
    ServedResponse served = prepare_served_response(scripts, std::move(response));
    benchmark::DoNotOptimize(served.body.data());
  }
}
BENCHMARK(BM_InjectionIntoThePage)->MinTime(kMinSeconds);

void BM_DirectHandlerCall(benchmark::State& state) {
  direct = measure(state, [] {
    std::optional<sigmo::HttpResponse> out;
    serve_page("main", index_request(), local_responder(out));
    benchmark::DoNotOptimize(out);
  });
}
BENCHMARK(BM_DirectHandlerCall)->UseRealTime()->MinTime(kMinSeconds);

void BM_HandlerInASpawnedAndJoinedThread(benchmark::State& state) {
  spawn_join = measure(state, [] {
    std::optional<sigmo::HttpResponse> out;
    auto thread = sigmo::spawn_thread(
        std::string(), 0, [&] { serve_page("main", index_request(), local_responder(out)); });
    (void)std::move(thread).value().join();
    benchmark::DoNotOptimize(out);
  });
}
BENCHMARK(BM_HandlerInASpawnedAndJoinedThread)->UseRealTime()->MinTime(kMinSeconds);

// UI thread: one browser recorded as web view "main" serving the asset protocol, and the
// factory on the global request context.
void set_up_web_view(const SharedRuntimeState& state) {
  page_browser = cef_sim::make_browser({});
  WebviewEntry webview{};
  webview.label = "main";
  webview.kind = ChildBrowser{EngineRef<cef_browser_t>::adopt(page_browser)};
  webview.browser_id_cell =
      ThreadSafeCell<std::int32_t>(page_browser->get_identifier(page_browser));
  std::map<std::string, wendra::ProtocolHandler> protocols;
  protocols["wendra"] = &serve_page;
  webview.protocol_table = share_protocol_handlers(std::move(protocols));
  webview.init_scripts =
      std::make_shared<const std::vector<ScriptWithHash>>(hash_init_scripts({{kPageScript, true}}));
  state.windows.with_write([&](WindowTable& table) {
    table[state.next_window_id.draw()].webviews.push_back(std::move(webview));
  });
  cef_sim::add_virtual_site("http://floor.test", [](const cef_sim::VirtualRequest&) {
    cef_sim::VirtualAnswer answer;
    answer.body = kPage;
    return answer;
  });
  cef_request_context_t* context = cef_request_context_get_global_context();
  const EngineString scheme("http");
  const EngineString domain("wendra.localhost");
  context->register_scheme_handler_factory(context, scheme.get(), domain.get(),
                                           make_custom_scheme_handler_factory(state, "wendra"));
  engine_release(context);
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto folder =
      std::filesystem::temp_directory_path() / ("protocol-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  win32_sim::set_known_folder(FOLDERID_LocalAppData, folder);
  unsetenv("WENDRA_CEF_REMOTE_DEBUGGING_PORT");
  // The page fetches and the floor's site are test control's, which only the simulated engine
  // has; a process outside test control would otherwise start Chromium.
  setenv("CEF_SIM_CONTENT_BACKEND", "simulated", 1);

  CefRuntime runtime = init_cef_runtime({"org.example.bench", {"wendra"}, {}});
  UiDispatchHandle handle = runtime.handle;
  set_up_web_view(handle.state);
  std::thread worker([&handle] {
    benchmark::RunSpecifiedBenchmarks();
    std::printf("serving /index.html: road median %.1f us, %.0f requests/s; direct call median "
                "%.1f us; spawn and join median %.1f us\n",
                road.median_ns / 1000, road.per_second, direct.median_ns / 1000,
                spawn_join.median_ns / 1000);
    std::printf("the engine serving the same page itself: median %.1f us, %.0f requests/s; the "
                "runtime's share of the road (road median - that): %.1f us, %.1f times the "
                "spawn-and-join floor\n",
                engine_floor.median_ns / 1000, engine_floor.per_second,
                (road.median_ns - engine_floor.median_ns) / 1000,
                (road.median_ns - engine_floor.median_ns) / spawn_join.median_ns);
    std::printf("road / spawn-and-join floor: %.1f (median), %.1f (requests/s); road / direct "
                "call: %.1f (median); goal: at most 3 times the spawn-and-join floor\n",
                road.median_ns / spawn_join.median_ns, spawn_join.per_second / road.per_second,
                road.median_ns / direct.median_ns);
    std::printf(
        "ratio | protocol serving / spawned thread around a direct call | %.1f us | %.1f us "
        "| %.2f | at most 3: %s\n",
        road.median_ns / 1000, spawn_join.median_ns / 1000, road.median_ns / spawn_join.median_ns,
        road.median_ns <= 3 * spawn_join.median_ns ? "met" : "missed");
    std::fflush(stdout);
    (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
  });
  const int code = run_event_loop(std::move(runtime), [](wendra::RunLoopEvent) {});
  worker.join();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return code;
}
