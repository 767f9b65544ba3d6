// The runtime's UI-thread road: a blocking query posted from a worker to the UI thread and
// answered, beside the floor of a bare condition-variable ping-pong between two threads (median
// of five alternating runs), and the run loop while the application sits idle with its window
// open: wake-ups a second and the process's CPU use. The engine is the one CEF_SIM_CONTENT_BACKEND
// names, started in this process (with "chromium", only the idle figures are taken); the main
// thread is its UI thread and the benchmarks run on a worker.
//
// Lines that begin with "ratio |" are the figures scripts/bench gathers into its table.
#include "runtime/cef_impl/window_creation.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/run_loop.h"
#include "runtime/lib/startup.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include "process_figures.h"

#include <benchmark/benchmark.h>
#include <knownfolders.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace runtime;
using Clock = std::chrono::steady_clock;

std::optional<UiDispatchHandle> ui_handle;
std::atomic<std::uint64_t> idle_passes{0};

void query_ui_thread() {
  Reply<int> answer = ask_ui_thread<int>(*ui_handle, [](sigmo::ReplySender<Reply<int>> reply) {
    return UiMessage{UiMessage::RunClosure{[reply] { (void)reply.send(1); }}};
  });
  benchmark::DoNotOptimize(answer);
}

// Two threads handing a turn back and forth under one mutex: the floor of any cross-thread
// round trip. Lives on the thread that made it; the partner thread only inside.
class PingPong {
public:
  PingPong() : partner_([this] { answer(); }) {}
  ~PingPong() {
    {
      std::lock_guard lock(mutex_);
      turn_ = -1;
    }
    changed_.notify_all();
    partner_.join();
  }
  void round_trip() {
    std::unique_lock lock(mutex_);
    turn_ = 1;
    changed_.notify_all();
    changed_.wait(lock, [&] { return turn_ == 0; });
  }

private:
  void answer() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return turn_ != 0; });
      if (turn_ < 0) {
        return;
      }
      turn_ = 0;
      changed_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0; // 0: the caller's turn, 1: the partner's, -1: stop
  std::thread partner_;
};

void BM_BlockingQueryRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    query_ui_thread();
  }
}
BENCHMARK(BM_BlockingQueryRoundTrip)->UseRealTime();

void BM_ConditionVariablePingPong(benchmark::State& state) {
  PingPong ping_pong;
  for (auto _ : state) {
    ping_pong.round_trip();
  }
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

template <typename Step> double nanoseconds_per_step(int steps, Step step) {
  const auto start = Clock::now();
  for (int i = 0; i < steps; ++i) {
    step();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / steps;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report_round_trip_ratio() {
  constexpr int kRuns = 5;
  constexpr int kSteps = 20000;
  std::vector<double> query, floor;
  PingPong ping_pong;
  for (int run = 0; run < kRuns; ++run) {
    query.push_back(nanoseconds_per_step(kSteps, query_ui_thread));
    floor.push_back(nanoseconds_per_step(kSteps, [&] { ping_pong.round_trip(); }));
  }
  const double ratio = median(query) / median(floor);
  std::printf("ratio | UI-thread round trip / condition-variable ping-pong | %.0f ns | %.0f ns | "
              "%.2f | at most 1.5: %s\n",
              median(query), median(floor), ratio, ratio <= 1.5 ? "met" : "missed");
}

// getrusage's microseconds: /proc's clock ticks (10 ms) are too coarse for a goal of 0.1 %.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

sigmo::HttpResponse page() {
  const std::string body = "<!DOCTYPE html><title>idle</title><p>idle</p>";
  sigmo::HttpResponse response;
  response.status = sigmo::StatusCode::from(200).value();
  (void)response.headers.append("Content-Type", "text/html").value();
  response.body = sigmo::HttpBody(std::vector<std::uint8_t>(body.begin(), body.end()));
  return response;
}

// The application's window with its page served by a custom protocol, as the shell opens it.
void open_main_window() {
  wendra::NewWindowSpec spec;
  spec.label = "main";
  spec.attributes.inner_size = wendra::LogicalSize{1100, 740};
  spec.attributes.visible = true;
  wendra::NewWebviewSpec webview;
  webview.label = "main";
  webview.url = "http://wendra.localhost/index.html";
  webview.protocols["wendra"] = [](std::string, sigmo::HttpRequest,
                                   wendra::ProtocolResponder responder) {
    std::move(responder)(page());
  };
  spec.webview = std::move(webview);
  (void)post_create_window(*ui_handle, std::move(spec));
}

void print_row(const char* figure, const std::string& engine, double measured, const char* floor,
               const char* goal) {
  std::printf("ratio | %s (%s) | %.3f | %s | - | %s\n", figure, engine.c_str(), measured, floor,
              goal);
}

// Idle with the window open: the page has loaded and the start-up's watchdog has ended, so
// nothing is left to do. The floor is no wake-up and no CPU. The loop's wake-ups are its idle
// passes; the process's are the context switches of all its threads (engine threads included).
// With Chromium as the engine, its processes are reported beside the application's, not counted.
void report_idle_loop(const std::string& engine, bool on_chromium) {
  open_main_window();
  // Chromium's start and first load take seconds more on a loaded machine.
  std::this_thread::sleep_for(std::chrono::seconds(on_chromium ? 20 : 7));
  constexpr double kSeconds = 5;
  const int self = static_cast<int>(getpid());
  const std::vector<int> engine_processes =
      on_chromium ? bench::descendants_of(self) : std::vector<int>{};
  // Reading /proc costs this process CPU: done outside the stretch getrusage measures.
  const bench::ProcessTotals own_before = bench::totals_of({self});
  const bench::ProcessTotals engine_before = bench::totals_of(engine_processes);
  const double cpu_before = process_cpu_seconds();
  const std::uint64_t passes_before = idle_passes.load();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const double wake_ups = static_cast<double>(idle_passes.load() - passes_before) / kSeconds;
  const double cpu_after = process_cpu_seconds();
  const bench::ProcessTotals own_after = bench::totals_of({self});
  const bench::ProcessTotals engine_after = bench::totals_of(engine_processes);
  const double core_percent = (cpu_after - cpu_before) / kSeconds * 100;
  const double thread_wake_ups =
      static_cast<double>(own_after.context_switches - own_before.context_switches) / kSeconds;
  const double engine_percent =
      (engine_after.cpu_seconds - engine_before.cpu_seconds) / kSeconds * 100;
  const double engine_wake_ups =
      static_cast<double>(engine_after.context_switches - engine_before.context_switches) /
      kSeconds;
  print_row("idle loop, window open: wake-ups a second", engine, wake_ups, "0",
            wake_ups <= 2 ? "at most 2: met" : "at most 2: missed");
  print_row("idle, window open: wake-ups a second of all the process's threads", engine,
            thread_wake_ups, "0", thread_wake_ups <= 2 ? "at most 2: met" : "at most 2: missed");
  print_row("idle, window open: process CPU, % of a core", engine, core_percent, "0",
            core_percent < 0.1 ? "under 0.1: met" : "under 0.1: missed");
  if (!engine_processes.empty()) {
    const std::string chromium = std::to_string(engine_before.processes) + " processes";
    print_row("beside it, not counted: Chromium's CPU, % of a core", chromium, engine_percent, "-",
              "-");
    print_row("beside it, not counted: Chromium's wake-ups a second", chromium, engine_wake_ups,
              "-", "-");
  }
}

// Chromium runs headless where there is no display (or when asked to); else in a window.
std::string chromium_label() {
  const char* headless = std::getenv("CEF_SIM_CHROMIUM_HEADLESS");
  const bool has_display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY");
  if ((headless != nullptr && std::string(headless) == "1") || !has_display) {
    return "Chromium, headless";
  }
  return "Chromium, on a display";
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto folder =
      std::filesystem::temp_directory_path() / ("runtime-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  win32_sim::set_known_folder(FOLDERID_LocalAppData, folder);
  unsetenv("WENDRA_CEF_REMOTE_DEBUGGING_PORT");
  setenv("CEF_SIM_CONTENT_BACKEND", "simulated", 0); // unset: the simulated engine
  const char* backend = std::getenv("CEF_SIM_CONTENT_BACKEND");
  const bool on_chromium = backend != nullptr && std::string(backend) == "chromium";

  CefRuntime runtime = init_cef_runtime({"org.example.bench", {"wendra"}, {}});
  ui_handle = runtime.handle;
  // With Chromium as the engine only the idle figures are taken: the round trip's floor does not
  // depend on the engine.
  std::thread worker([on_chromium] {
    if (!on_chromium) {
      benchmark::RunSpecifiedBenchmarks();
      report_round_trip_ratio();
    }
    report_idle_loop(on_chromium ? chromium_label() : "simulated engine", on_chromium);
    std::fflush(stdout);
    (void)post_to_ui_thread(*ui_handle, UiMessage{UiMessage::ExitRequest{0}});
  });
  const int code = run_event_loop(std::move(runtime), [](wendra::RunLoopEvent event) {
    if (std::holds_alternative<wendra::RunLoopEvent::LoopIdle>(event.kind)) {
      idle_passes.fetch_add(1, std::memory_order_relaxed);
    }
  });
  worker.join();
  ui_handle.reset();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return code;
}
