// The web view's window cell when two reparentings overlap: one from another thread, whose
// request waits for the UI thread, and one made by the UI thread meanwhile. Where the UI thread's
// move comes after the other's, the cell ends with the UI thread's window whichever of the two
// takes its answer first. Where the UI thread's keeps the web view in the window it was in before
// the other's request ran, that request moves it afterwards, and the cell ends with its window.
#include "runtime/lib/webview_window_cell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace runtime {
namespace {

constexpr std::uint32_t kStart = 1;
constexpr std::uint32_t kWorkersWindow = 2;
constexpr std::uint32_t kUiThreadsWindow = 3;

struct Overlap {
  std::string name;
  std::uint32_t ui_thread_finds_it; // where the table holds the web view when the UI thread begins
  std::uint32_t ui_thread_moves_to;
  bool worker_answered_first;
  bool worker_moved;
  bool ui_thread_moved;
  std::uint32_t addressed_after;
};

std::ostream& operator<<(std::ostream& out, const Overlap& c) {
  return out << c.name;
}

class OverlappingReparentings : public testing::TestWithParam<Overlap> {};

TEST_P(OverlappingReparentings, LeaveTheCellWhereTheLastMoveLeftTheWebview) {
  const Overlap& c = GetParam();
  const WebviewWindowCell cell(kStart);
  std::vector<std::uint32_t> addressed;
  auto post = [&](std::uint32_t window_id) { addressed.push_back(window_id); };
  auto locate = [&] { return std::optional<std::uint32_t>(c.ui_thread_finds_it); };

  const auto workers = cell.begin_reparent(false, kWorkersWindow, locate, post);
  const auto ui_threads = cell.begin_reparent(true, c.ui_thread_moves_to, locate, post);
  EXPECT_EQ(addressed, (std::vector<std::uint32_t>{kStart, c.ui_thread_finds_it}))
      << "the UI thread addresses the web view where the table holds it";
  auto finish_workers = [&] {
    cell.finish_reparent(workers, c.worker_moved ? std::optional(kWorkersWindow) : std::nullopt);
  };
  auto finish_ui_threads = [&] {
    cell.finish_reparent(ui_threads,
                         c.ui_thread_moved ? std::optional(c.ui_thread_moves_to) : std::nullopt);
  };
  if (c.worker_answered_first) {
    finish_workers();
    finish_ui_threads();
  } else {
    finish_ui_threads();
    finish_workers();
  }
  EXPECT_FALSE(cell.reparent_under_way());
  EXPECT_EQ(cell.window_id(), c.addressed_after);
}

// The UI thread's reparenting begins once the worker's request ran, unless it finds the web view
// where it started.
INSTANTIATE_TEST_SUITE_P(
    Orders, OverlappingReparentings,
    testing::Values(
        Overlap{"WorkerAnsweredFirst", kWorkersWindow, kUiThreadsWindow, true, true, true,
                kUiThreadsWindow},
        Overlap{"UiThreadAnsweredFirst", kWorkersWindow, kUiThreadsWindow, false, true, true,
                kUiThreadsWindow},
        Overlap{"OnlyTheWorkerMoved", kWorkersWindow, kUiThreadsWindow, true, true, false,
                kWorkersWindow},
        Overlap{"OnlyTheUiThreadMoved", kWorkersWindow, kUiThreadsWindow, false, false, true,
                kUiThreadsWindow},
        Overlap{"NeitherMoved", kWorkersWindow, kUiThreadsWindow, true, false, false, kStart},
        // Before the worker's request ran: kept in its window, the web view is then moved by it.
        Overlap{"UiThreadKeptItWhereItWas", kStart, kStart, false, true, true, kWorkersWindow},
        // After it: back into the window it started in is a move like any other.
        Overlap{"UiThreadMovedItBack", kWorkersWindow, kStart, true, true, true, kStart},
        Overlap{"UiThreadMovedItBackAnsweredFirst", kWorkersWindow, kStart, false, true, true,
                kStart},
        Overlap{"UiThreadKeptItWhereTheWorkerMovedIt", kWorkersWindow, kWorkersWindow, false, true,
                true, kWorkersWindow}),
    [](const testing::TestParamInfo<Overlap>& info) { return info.param.name; });

} // namespace
} // namespace runtime
