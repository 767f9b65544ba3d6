// The web view's window cell when two reparentings overlap: one from another thread, whose
// request waits for the UI thread, and one made by the UI thread meanwhile. The UI thread's move
// comes after the other's, so the cell ends with the UI thread's window whichever of the two
// takes its answer first.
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
  // Where the UI thread's table holds the web view once the worker's request ran.
  auto locate = [] { return std::optional<std::uint32_t>(kWorkersWindow); };

  const auto workers = cell.begin_reparent(false, locate, post);
  const auto ui_threads = cell.begin_reparent(true, locate, post);
  EXPECT_EQ(addressed, (std::vector<std::uint32_t>{kStart, kWorkersWindow}))
      << "the UI thread addresses the web view where the table holds it";
  auto finish_workers = [&] {
    cell.finish_reparent(workers, c.worker_moved ? std::optional(kWorkersWindow) : std::nullopt);
  };
  auto finish_ui_threads = [&] {
    cell.finish_reparent(ui_threads,
                         c.ui_thread_moved ? std::optional(kUiThreadsWindow) : std::nullopt);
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

INSTANTIATE_TEST_SUITE_P(
    Orders, OverlappingReparentings,
    testing::Values(Overlap{"WorkerAnsweredFirst", true, true, true, kUiThreadsWindow},
                    Overlap{"UiThreadAnsweredFirst", false, true, true, kUiThreadsWindow},
                    Overlap{"OnlyTheWorkerMoved", true, true, false, kWorkersWindow},
                    Overlap{"OnlyTheUiThreadMoved", false, false, true, kUiThreadsWindow},
                    Overlap{"NeitherMoved", true, false, false, kStart}),
    [](const testing::TestParamInfo<Overlap>& info) { return info.param.name; });

} // namespace
} // namespace runtime
