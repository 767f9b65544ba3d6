// Nothing about a window reaches its listeners or the application after its `Destroyed`: a notice
// raised for the window while its end is being told (by its own listener, by another window's,
// or by the application told of the end) is dropped, as for a window gone. Each way the window
// ends: closed by the engine's own work or inside the framework's handler, in each close mode.
#include "window_close_steps.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing_support::apply;
using testing_support::CloseMode;
using testing_support::describe;
using testing_support::emit;
using testing_support::gone;
using testing_support::kCloseModes;
using testing_support::listen;
using testing_support::open_views_window;
using testing_support::run_step;
using testing_support::window_exists;
using testing_support::WindowClose;
using wendra::RunLoopEvent;
using wendra::WindowNotice;

using EndWay = std::tuple<CloseMode, bool /*from an engine task*/>;

std::string end_way_name(const testing::TestParamInfo<EndWay>& info) {
  const auto& [mode, from_engine_task] = info.param;
  return std::string(mode.name) + (from_engine_task ? "_FromAnEngineTask" : "_InsideTheHandler");
}

class NothingAfterDestroyed : public WindowClose, public testing::WithParamInterface<EndWay> {
protected:
  void SetUp() override {
    WindowClose::SetUp();
    std::get<0>(GetParam()).select();
  }

  // Destroys the window from the engine's work or at once; inside the handler it waits there
  // until the window is gone.
  void end(const UiDispatchHandle& handle, std::uint32_t id) {
    const bool from_engine_task = std::get<1>(GetParam());
    run_step(from_engine_task, [handle, id, from_engine_task] {
      apply(handle, id, WindowRequest{WindowRequest::Destroy{}});
      if (!from_engine_task) {
        EXPECT_TRUE(gone(handle, id));
      }
    });
  }

  std::vector<std::string> heard;
};

void hear(std::vector<std::string>& heard, const std::string& who, const WindowNotice& n) {
  heard.push_back(who + " " + describe(n));
}

TEST_P(NothingAfterDestroyed, FromTheWindowsOwnListener) {
  run({[&](const UiDispatchHandle& handle) {
    const std::uint32_t id = open_views_window(handle.state, "main");
    listen(handle, id, 1, [&, handle, id](const WindowNotice& n) {
      hear(heard, "main", n);
      if (std::holds_alternative<WindowNotice::Destroyed>(n.kind)) {
        emit(handle, id, WindowNotice{WindowNotice::Move{{3, 4}}});
      }
    });
    end(handle, id);
  }});
  EXPECT_THAT(heard, ElementsAre("main Destroyed"));
  EXPECT_THAT(log, ElementsAre("main Destroyed", "ExitAsked", "Exit"));
}

// The application, told of the end while its handler is free, raises a notice for the window.
TEST_P(NothingAfterDestroyed, FromTheApplicationToldOfTheEnd) {
  std::optional<std::uint32_t> id;
  run({[&](const UiDispatchHandle& handle) {
         id = open_views_window(handle.state, "main");
         listen(handle, *id, 1, [&](const WindowNotice& n) { hear(heard, "main", n); });
         end(handle, *id);
       },
       [&](RunLoopEvent& event, const UiDispatchHandle& handle) {
         if (describe(event) == "main Destroyed") {
           emit(handle, *id, WindowNotice{WindowNotice::Move{{3, 4}}});
         }
       }});
  EXPECT_THAT(heard, ElementsAre("main Destroyed"));
  EXPECT_THAT(log, ElementsAre("main Destroyed", "ExitAsked", "Exit"));
}

// B's end is told to B's listener, which raises a notice for A; A's listener raises one for B.
TEST_P(NothingAfterDestroyed, FromAnotherWindowsListener) {
  std::optional<std::uint32_t> a;
  std::optional<std::uint32_t> b;
  bool a_ended = false;
  run({[&](const UiDispatchHandle& handle) {
         a = open_views_window(handle.state, "A");
         b = open_views_window(handle.state, "B");
         listen(handle, *a, 1, [&, handle, b = *b](const WindowNotice& n) {
           hear(heard, "A", n);
           if (std::holds_alternative<WindowNotice::Focus>(n.kind)) {
             emit(handle, b, WindowNotice{WindowNotice::Move{{5, 6}}});
           }
         });
         listen(handle, *b, 1, [&, handle, a = *a](const WindowNotice& n) {
           hear(heard, "B", n);
           if (std::holds_alternative<WindowNotice::Destroyed>(n.kind)) {
             emit(handle, a, WindowNotice{WindowNotice::Focus{true}});
           }
         });
         end(handle, *b);
       },
       [&](RunLoopEvent& event, const UiDispatchHandle& handle) {
         if (!a_ended && std::holds_alternative<RunLoopEvent::LoopIdle>(event.kind) && b &&
             !window_exists(handle.state, *b)) {
           a_ended = true;
           apply(handle, *a, WindowRequest{WindowRequest::Destroy{}});
         }
       }});
  EXPECT_THAT(heard, ElementsAre("B Destroyed", "A Focus gained", "A Destroyed"));
  EXPECT_THAT(log,
              ElementsAre("A Focus gained", "B Destroyed", "A Destroyed", "ExitAsked", "Exit"));
}

INSTANTIATE_TEST_SUITE_P(Ways, NothingAfterDestroyed,
                         testing::Combine(testing::ValuesIn(kCloseModes), testing::Bool()),
                         end_way_name);

} // namespace
} // namespace runtime
