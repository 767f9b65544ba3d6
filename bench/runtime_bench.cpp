// The runtime's UI-thread road: a blocking query posted from a worker to the UI thread and
// answered, beside the floor of a bare condition-variable ping-pong between two threads, and the
// run loop's CPU use over 2 s of idleness. The engine is the simulated one, started in this
// process; the main thread is its UI thread and the benchmarks run on a worker.
#include "runtime/lib/posting.h"
#include "runtime/lib/run_loop.h"
#include "runtime/lib/startup.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <benchmark/benchmark.h>
#include <knownfolders.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace runtime;

std::optional<UiDispatchHandle> ui_handle;
double query_ns = 0;
double ping_pong_ns = 0;

void BM_BlockingQueryRoundTrip(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Reply<int> answer = ask_ui_thread<int>(*ui_handle, [](sigmo::ReplySender<Reply<int>> reply) {
      return UiMessage{UiMessage::RunClosure{[reply] { (void)reply.send(1); }}};
    });
    benchmark::DoNotOptimize(answer);
  }
  query_ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_BlockingQueryRoundTrip)->UseRealTime();

void BM_ConditionVariablePingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0; // 0: the benchmark thread's turn, 1: the partner's, -1: stop
  std::thread partner([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return turn != 0; });
      if (turn < 0) {
        return;
      }
      turn = 0;
      changed.notify_all();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    turn = 1;
    changed.notify_all();
    changed.wait(lock, [&] { return turn == 0; });
  }
  ping_pong_ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  {
    std::lock_guard lock(mutex);
    turn = -1;
  }
  changed.notify_all();
  partner.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto folder =
      std::filesystem::temp_directory_path() / ("runtime-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  win32_sim::set_known_folder(FOLDERID_LocalAppData, folder);
  unsetenv("WENDRA_CEF_REMOTE_DEBUGGING_PORT");

  CefRuntime runtime = init_cef_runtime({"org.example.bench", {}, {}});
  ui_handle = runtime.handle;
  std::thread worker([] {
    benchmark::RunSpecifiedBenchmarks();
    std::printf("blocking query round trip: %.0f ns, condition-variable ping-pong: %.0f ns, "
                "ratio %.1f\n",
                query_ns, ping_pong_ns, ping_pong_ns > 0 ? query_ns / ping_pong_ns : 0.0);
    const double cpu_before = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = process_cpu_seconds() - cpu_before;
    std::printf("idle run loop: %.3f s CPU over 2 s, %.2f%% of one core\n", cpu, cpu / 2 * 100);
    std::fflush(stdout);
    (void)post_to_ui_thread(*ui_handle, UiMessage{UiMessage::ExitRequest{0}});
  });
  const int code = run_event_loop(std::move(runtime), [](wendra::RunLoopEvent) {});
  worker.join();
  ui_handle.reset();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return code;
}
