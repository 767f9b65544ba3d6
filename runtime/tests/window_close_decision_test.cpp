// A window's listener that runs a loop of its own before it answers (a "save changes?" dialog),
// while the user closes the window or a worker asks to: no close goes ahead behind the listener's
// back. A close asked while a close of the window is undecided joins that decision; one asked
// while the listener waits over another notice is told to it once it returns, and the close
// follows its answer.
//
// The listener is told inside the framework's busy handler, where it runs its loop: the simulated
// engine refuses loop work inside one of its own tasks, so a listener told from such a task (the
// user's first close among them) cannot loop there. The closes asked meanwhile come from the
// engine's tasks, as the user's and a worker's do.
#include "window_close_steps.h"

#include "runtime/lib/window_dispatcher.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace runtime {
namespace {

using testing::ElementsAreArray;
using testing_support::apply;
using testing_support::CloseMode;
using testing_support::describe;
using testing_support::emit;
using testing_support::engine_window;
using testing_support::gone;
using testing_support::kCloseModes;
using testing_support::listen;
using testing_support::open_views_window;
using testing_support::stays;
using testing_support::WindowClose;
using wendra::RunLoopEvent;
using wendra::WindowNotice;

// The notice over which the listener runs its loop: the question of the application's close, or
// another notice. (The user's first close reaches the listener inside an engine task.)
enum class Opening { ApplicationClose, Focus, Move };
// The close asked while it loops.
enum class Meanwhile { User, Worker };

using LoopCase = std::tuple<Opening, Meanwhile, CloseMode>;

const char* name_of(Opening opening) {
  switch (opening) {
  case Opening::ApplicationClose:
    return "ApplicationClose";
  case Opening::Focus:
    return "Focus";
  case Opening::Move:
    return "Move";
  }
  return "";
}

std::string loop_case_name(const testing::TestParamInfo<LoopCase>& info) {
  const auto& [opening, meanwhile, mode] = info.param;
  return std::string(name_of(opening)) + "_" +
         (meanwhile == Meanwhile::User ? "UserClosesAgain" : "WorkerCloses") + "_" + mode.name;
}

// What the listener hears: one close question, told once the listener is free (the close asked
// meanwhile joins the decision under way, or asks itself after the notice the listener waited
// over), and the window's end.
std::vector<std::string> heard_in_order(Opening opening) {
  switch (opening) {
  case Opening::Focus:
    return {"Focus gained", "CloseRequested", "Destroyed"};
  case Opening::Move:
    return {"Move 3,4", "CloseRequested", "Destroyed"};
  case Opening::ApplicationClose:
    break;
  }
  return {"CloseRequested", "Destroyed"};
}

// What the application hears: the same, then the exit of the last window.
std::vector<std::string> logged_in_order(Opening opening) {
  std::vector<std::string> told;
  for (const std::string& notice : heard_in_order(opening)) {
    told.push_back("main " + notice);
  }
  told.insert(told.end(), {"ExitAsked", "Exit"});
  return told;
}

void open_with(Opening opening, const UiDispatchHandle& handle, std::uint32_t id) {
  switch (opening) {
  case Opening::ApplicationClose:
    apply(handle, id, WindowRequest{WindowRequest::Close{}});
    return;
  case Opening::Focus:
    emit(handle, id, WindowNotice{WindowNotice::Focus{true}});
    return;
  case Opening::Move:
    emit(handle, id, WindowNotice{WindowNotice::Move{{3, 4}}});
    return;
  }
}

// Asks for a close the way the user or a worker thread does; it reaches the UI thread as the
// engine's work, which the listener's loop runs.
void close_meanwhile(Meanwhile meanwhile, const UiDispatchHandle& handle, std::uint32_t id) {
  if (meanwhile == Meanwhile::User) {
    cef_sim::user_close(engine_window(handle, id).get());
    return;
  }
  std::thread worker([window = WindowDispatcher{handle, id}] {
    EXPECT_TRUE(send_window_request(window, WindowRequest{WindowRequest::Close{}}).ok());
  });
  worker.join();
}

class AListenersLoop : public WindowClose, public testing::WithParamInterface<LoopCase> {
protected:
  // Opens the window with a listener that, at the first notice, has a further close asked and
  // runs the engine's work until none is left, then answers every close question with
  // `keep_open` (none when empty). `after` runs once the opening notice has been told.
  void run_case(std::optional<bool> keep_open,
                std::function<void(const UiDispatchHandle&, std::uint32_t)> after) {
    // Named apart: a lambda cannot capture a structured binding in clang 14.
    const Opening opening = std::get<0>(GetParam());
    const Meanwhile meanwhile = std::get<1>(GetParam());
    std::get<2>(GetParam()).select();
    bool looped = false;
    run({[&](const UiDispatchHandle& handle) {
      const std::uint32_t id = open_views_window(handle.state, "main");
      listen(handle, id, 1, [&, handle, id](const WindowNotice& n) {
        heard.push_back(describe(n));
        if (!looped) {
          looped = true;
          close_meanwhile(meanwhile, handle, id);
          (void)cef_sim::pump_until([] { return cef_sim::pending_ui_tasks() == 0; });
        }
        if (const auto* ask = std::get_if<WindowNotice::CloseRequested>(&n.kind);
            ask && keep_open) {
          (void)ask->reply.send(*keep_open);
        }
      });
      open_with(opening, handle, id);
      after(handle, id);
    }});
  }

  std::vector<std::string> heard;
};

TEST_P(AListenersLoop, KeepsTheWindowWhenTheListenerRefuses) {
  const Opening opening = std::get<0>(GetParam());
  run_case(true, [&](const UiDispatchHandle& handle, std::uint32_t id) {
    EXPECT_TRUE(stays(handle, id));
    apply(handle, id, WindowRequest{WindowRequest::Destroy{}}); // end the run
    EXPECT_TRUE(gone(handle, id));
  });
  EXPECT_THAT(heard, ElementsAreArray(heard_in_order(opening)));
  EXPECT_THAT(log, ElementsAreArray(logged_in_order(opening)));
}

TEST_P(AListenersLoop, ClosesOnceWhenTheListenerLetsItClose) {
  const Opening opening = std::get<0>(GetParam());
  run_case(std::nullopt, [&](const UiDispatchHandle& handle, std::uint32_t id) {
    EXPECT_TRUE(gone(handle, id));
  });
  EXPECT_THAT(heard, ElementsAreArray(heard_in_order(opening)));
  EXPECT_THAT(log, ElementsAreArray(logged_in_order(opening)));
}

INSTANTIATE_TEST_SUITE_P(Ways, AListenersLoop,
                         testing::Combine(testing::Values(Opening::ApplicationClose, Opening::Focus,
                                                          Opening::Move),
                                          testing::Values(Meanwhile::User, Meanwhile::Worker),
                                          testing::ValuesIn(kCloseModes)),
                         loop_case_name);

// The user closes the window from the engine's work while the framework's handler is free: the
// application, asked, closes the window itself and then keeps it open. Its own close joins the
// question it is answering, so its answer holds.
class TheApplicationAsked : public WindowClose, public testing::WithParamInterface<CloseMode> {};

TEST_P(TheApplicationAsked, ClosesTheWindowItselfAndKeepsIt) {
  GetParam().select();
  std::optional<std::uint32_t> id;
  bool answered = false;
  std::optional<bool> stayed;
  run({[&](const UiDispatchHandle& handle) {
         id = open_views_window(handle.state, "main");
         cef_sim::user_close(engine_window(handle, *id).get());
       },
       [&](RunLoopEvent& event, const UiDispatchHandle& handle) {
         const auto* told = std::get_if<RunLoopEvent::WindowEvent>(&event.kind);
         const auto* ask =
             told ? std::get_if<WindowNotice::CloseRequested>(&told->notice.kind) : nullptr;
         if (ask && !answered) {
           answered = true;
           apply(handle, *id, WindowRequest{WindowRequest::Close{}});
           (void)ask->reply.send(true);
         } else if (answered && !stayed &&
                    std::holds_alternative<RunLoopEvent::LoopIdle>(event.kind)) {
           stayed = stays(handle, *id);
           apply(handle, *id, WindowRequest{WindowRequest::Destroy{}}); // end the run
         }
       }});
  EXPECT_EQ(stayed, std::optional<bool>(true));
  EXPECT_THAT(log,
              testing::ElementsAre("main CloseRequested", "main Destroyed", "ExitAsked", "Exit"));
}

INSTANTIATE_TEST_SUITE_P(CloseModes, TheApplicationAsked, testing::ValuesIn(kCloseModes),
                         [](const testing::TestParamInfo<CloseMode>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace runtime
