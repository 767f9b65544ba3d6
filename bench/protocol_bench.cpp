// Serving through the whole custom-protocol road (factory, resource handler, worker thread,
// framework handler, responder, engine read) beside floors measured in the same run. Two answers:
// the page /index.html, whose road injects the page script into it, against a thread spawned
// and joined around that injection alone (what the road must do per request); and a script of the
// same size, whose road injects nothing, against a thread spawned and joined around a direct call
// of the framework handler. The engine is the simulated one, started in this process whatever
// CEF_SIM_CONTENT_BACKEND says; the main thread is its UI thread, and the requests are the page
// fetches of a browser recorded as a web view, issued one at a time from a worker that sleeps
// until each is answered.
//
// Lines that begin with "ratio |" are the figures scripts/bench gathers into its table (median of
// five alternating runs).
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
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace runtime;
using Clock = std::chrono::steady_clock;

// A page the size of the application's own, a script of the same size, and a page script of the
// framework's size.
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
const std::string kScript = [] {
  std::string script = "// the page's module\n";
  while (script.size() < kPage.size()) {
    script += "document.querySelector('#app').append(document.createElement('section'));\n";
  }
  return script;
}();
const std::string kPageScript = "window.__WENDRA__ = {" + std::string(2000, ' ') + "};";

constexpr const char* kPageUrl = "http://wendra.localhost/index.html";
constexpr const char* kScriptUrl = "http://wendra.localhost/src/main.js";

sigmo::HttpResponse answer_of(const std::string& mime_type, const std::string& body) {
  sigmo::HttpResponse response;
  (void)response.headers.append("Content-Type", mime_type).value();
  response.body = sigmo::HttpBody::borrowed_for_run(
      {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  return response;
}

// The asset protocol's handler: the script for its path, the page for any other.
void serve_asset(std::string /*label*/, sigmo::HttpRequest request,
                 wendra::ProtocolResponder responder) {
  const bool script = request.uri.ends_with("/src/main.js");
  std::move(responder)(script ? answer_of("text/javascript", kScript)
                              : answer_of("text/html", kPage));
}

cef_browser_t* page_browser = nullptr;
std::shared_ptr<const std::vector<ScriptWithHash>> page_scripts;

// Each Google Benchmark entry runs for about this long: a median is steady after a few hundred
// requests, and a request through the road takes milliseconds on a loaded machine.
constexpr double kMinSeconds = 0.2;

double nanoseconds_since(Clock::time_point begin) {
  return std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// One page fetch of the web view's browser, slept on until it is answered.
void fetch_and_wait(const char* url, std::size_t least_size) {
  cef_sim::FetchSpec spec;
  spec.url = url;
  const std::uint64_t id = cef_sim::page_fetch(page_browser, spec);
  std::optional<cef_sim::FetchAnswer> answer =
      cef_sim::wait_fetch_result(id, std::chrono::seconds(30));
  if (!answer || !answer->done || answer->error != 0 || answer->body.size() < least_size) {
    std::fprintf(stderr, "fetch of %s failed\n", url);
    std::abort();
  }
}

// The injected page script makes the served page longer than the handler's.
void page_through_the_road() {
  fetch_and_wait(kPageUrl, kPage.size() + kPageScript.size());
}
void script_through_the_road() {
  fetch_and_wait(kScriptUrl, kScript.size());
}

// The floors: a thread spawned and joined around the road's work that is not the road's own.
template <typename Work> void in_a_spawned_thread(Work work) {
  auto thread = sigmo::spawn_thread(std::string(), 0, std::move(work));
  (void)std::move(thread).value().join();
}
void injection_in_a_spawned_thread() {
  in_a_spawned_thread([] {
    ServedResponse served =
        prepare_served_response(*page_scripts, PageFrame::Main, answer_of("text/html", kPage));
    benchmark::DoNotOptimize(served.body.data());
  });
}
void direct_call_in_a_spawned_thread() {
  in_a_spawned_thread([] {
    std::optional<sigmo::HttpResponse> out;
    sigmo::HttpRequest request;
    request.uri = kScriptUrl;
    serve_asset("main", std::move(request),
                wendra::ProtocolResponder(
                    [&out](sigmo::HttpResponse response) { out = std::move(response); }, [] {}));
    benchmark::DoNotOptimize(out);
  });
}

// A Google Benchmark entry timing each request, with its median as a counter.
void run_timed(benchmark::State& state, void (*one_request)()) {
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto begin = Clock::now();
    one_request();
    latencies.push_back(nanoseconds_since(begin));
  }
  state.counters["median_us"] = median(std::move(latencies)) / 1000;
}

void BM_PageThroughTheRoad(benchmark::State& state) {
  run_timed(state, &page_through_the_road);
}
BENCHMARK(BM_PageThroughTheRoad)->UseRealTime()->MinTime(kMinSeconds);

void BM_InjectionInASpawnedThread(benchmark::State& state) {
  run_timed(state, &injection_in_a_spawned_thread);
}
BENCHMARK(BM_InjectionInASpawnedThread)->UseRealTime()->MinTime(kMinSeconds);

void BM_ScriptThroughTheRoad(benchmark::State& state) {
  run_timed(state, &script_through_the_road);
}
BENCHMARK(BM_ScriptThroughTheRoad)->UseRealTime()->MinTime(kMinSeconds);

void BM_DirectCallInASpawnedThread(benchmark::State& state) {
  run_timed(state, &direct_call_in_a_spawned_thread);
}
BENCHMARK(BM_DirectCallInASpawnedThread)->UseRealTime()->MinTime(kMinSeconds);

// What the engine's own fetch costs without the runtime: the same page from a site the engine
// serves itself, through the same page fetch and wait.
void BM_EngineServesThePageItself(benchmark::State& state) {
  run_timed(state, [] { fetch_and_wait("http://floor.test/index.html", kPage.size()); });
}
BENCHMARK(BM_EngineServesThePageItself)->UseRealTime()->MinTime(kMinSeconds);

// The runtime's own work on the page's answer, on the calling thread.
void BM_InjectionIntoThePage(benchmark::State& state) {
  for (auto _ : state) {
    ServedResponse served =
        prepare_served_response(*page_scripts, PageFrame::Main, answer_of("text/html", kPage));
    benchmark::DoNotOptimize(served.body.data());
  }
}
BENCHMARK(BM_InjectionIntoThePage)->MinTime(kMinSeconds);

// The median latency of `requests` requests, one after another.
double median_of(int requests, void (*one_request)()) {
  std::vector<double> latencies;
  for (int i = 0; i < requests; ++i) {
    const auto begin = Clock::now();
    one_request();
    latencies.push_back(nanoseconds_since(begin));
  }
  return median(std::move(latencies));
}

struct Pair {
  const char* figure;
  void (*road)();
  void (*floor)();
  double goal;
  std::vector<double> road_medians;
  std::vector<double> floor_medians;
};

// Five runs, each road beside its floor in turn, so that a change in the machine's load meets
// both; each figure is the median of its five runs' medians.
void report_serving_ratios() {
  constexpr int kRuns = 5;
  constexpr int kRequests = 300;
  Pair pairs[] = {
      {"protocol serving, HTML answer / spawned thread around the same page's injection alone",
       &page_through_the_road,
       &injection_in_a_spawned_thread,
       1.5,
       {},
       {}},
      {"protocol serving, non-HTML answer / spawned thread around a direct call",
       &script_through_the_road,
       &direct_call_in_a_spawned_thread,
       3,
       {},
       {}},
  };
  for (int run = 0; run < kRuns; ++run) {
    for (Pair& pair : pairs) {
      pair.road_medians.push_back(median_of(kRequests, pair.road));
      pair.floor_medians.push_back(median_of(kRequests, pair.floor));
    }
  }
  for (const Pair& pair : pairs) {
    const double road = median(pair.road_medians);
    const double floor = median(pair.floor_medians);
    const double ratio = road / floor;
    std::printf("ratio | %s (medians) | %.1f us | %.1f us | %.2f | at most %g: %s\n", pair.figure,
                road / 1000, floor / 1000, ratio, pair.goal, ratio <= pair.goal ? "met" : "missed");
  }
  const double engine_itself =
      median_of(kRequests, [] { fetch_and_wait("http://floor.test/index.html", kPage.size()); });
  std::printf("the engine serving the same page itself, no runtime: median %.1f us\n",
              engine_itself / 1000);
}

// UI thread: one browser recorded as web view "main" serving the asset protocol, and the
// factory on the global request context.
void set_up_web_view(const SharedRuntimeState& state) {
  page_browser = cef_sim::make_browser({});
  page_scripts =
      std::make_shared<const std::vector<ScriptWithHash>>(hash_init_scripts({{kPageScript, true}}));
  WebviewEntry webview{};
  webview.label = "main";
  webview.kind = ChildBrowser{EngineRef<cef_browser_t>::adopt(page_browser)};
  webview.browser_id_cell =
      ThreadSafeCell<std::int32_t>(page_browser->get_identifier(page_browser));
  std::map<std::string, wendra::ProtocolHandler> protocols;
  protocols["wendra"] = &serve_asset;
  webview.protocol_table = share_protocol_handlers(std::move(protocols));
  webview.init_scripts = page_scripts;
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
    report_serving_ratios();
    std::fflush(stdout);
    // The recorded window has no engine window to close: it leaves the table before the exit,
    // which otherwise waits for it to report itself gone.
    (void)post_to_ui_thread(handle, UiMessage{UiMessage::RunClosure{[&handle] {
                              handle.state.windows.with_write(
                                  [](WindowTable& table) { table.clear(); });
                            }}});
    (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
  });
  const int code = run_event_loop(std::move(runtime), [](wendra::RunLoopEvent) {});
  worker.join();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return code;
}
