// The runtime's UI-thread road: a blocking query posted from a worker to the UI thread and
// answered, beside the floor of a bare condition-variable ping-pong between two threads (median
// of five alternating runs), and the run loop while the application sits idle with its window
// open: wake-ups a second and the process's CPU use. The engine is the simulated one, started in
// this process; the main thread is its UI thread and the benchmarks run on a worker.
//
// Lines that begin with "ratio |" are the figures scripts/bench gathers into its table.
#include "runtime/cef_impl/window_creation.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/run_loop.h"
#include "runtime/lib/startup.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <benchmark/benchmark.h>
#include <knownfolders.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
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

// Idle with the window open: the page has loaded and the start-up's watchdog has ended, so
// nothing is left to do. The floor is no wake-up and no CPU.
void report_idle_loop() {
  open_main_window();
  std::this_thread::sleep_for(std::chrono::seconds(7));
  constexpr double kSeconds = 5;
  const double cpu_before = process_cpu_seconds();
  const std::uint64_t passes_before = idle_passes.load();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const double wake_ups = static_cast<double>(idle_passes.load() - passes_before) / kSeconds;
  const double core_percent = (process_cpu_seconds() - cpu_before) / kSeconds * 100;
  std::printf("ratio | idle loop, window open: wake-ups a second | %.1f | 0 | - | at most 2: %s\n",
              wake_ups, wake_ups <= 2 ? "met" : "missed");
  std::printf("ratio | idle loop, window open: process CPU, %% of a core | %.3f | 0 | - | under "
              "0.1: %s\n",
              core_percent, core_percent < 0.1 ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto folder =
      std::filesystem::temp_directory_path() / ("runtime-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  win32_sim::set_known_folder(FOLDERID_LocalAppData, folder);
  unsetenv("WENDRA_CEF_REMOTE_DEBUGGING_PORT");

  CefRuntime runtime = init_cef_runtime({"org.example.bench", {"wendra"}, {}});
  ui_handle = runtime.handle;
  std::thread worker([] {
    benchmark::RunSpecifiedBenchmarks();
    report_round_trip_ratio();
    report_idle_loop();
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
