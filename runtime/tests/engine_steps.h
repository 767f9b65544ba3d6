// Tests that drive the engine through several turns of the real loop: each step's action runs on
// the UI thread once the previous step's condition holds, and the loop ends after the last
// condition (or, failing the test, after 10 seconds, when the last step's action still runs to
// let go of what the test holds). A step without a condition waits for one idle turn of the loop.
#pragma once

#include "engine_fixture.h"

#include "runtime/lib/shared_state.h"
#include "runtime/lib/startup.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace runtime::testing_support {

struct Step {
  std::function<void()> act;
  std::function<bool()> until;
};

class EngineStepsTest : public EngineTest {
protected:
  void run_steps(std::vector<Step> steps) {
    std::size_t current = 0;
    std::size_t turn = 0;
    std::size_t started_at = 0; // the turn in which the current step's action ran
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto start = [&](std::size_t index) {
      started_at = turn;
      if (index < steps.size() && steps[index].act) {
        steps[index].act();
      }
    };
    auto finished = [&](const Step& step) { return step.until ? step.until() : turn > started_at; };
    run(
        init_cef_runtime(start_args()),
        [&](const UiDispatchHandle& handle) {
          runtime_state_ = handle.state;
          start(0);
        },
        0,
        [&] {
          while (current < steps.size() && finished(steps[current])) {
            start(++current);
          }
          ++turn;
          if (current < steps.size() && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "step " << current << " did not finish";
            if (current + 1 < steps.size()) {
              start(steps.size() - 1);
            }
            return true;
          }
          return current == steps.size();
        });
    runtime_state_.reset();
  }

  // The running runtime's shared state, for the steps' actions.
  std::optional<SharedRuntimeState> runtime_state_;
};

} // namespace runtime::testing_support
