// Tests that drive the engine through several turns of the real loop: each step's action runs on
// the UI thread once the previous step's condition holds, and the loop ends after the last
// condition (or, failing the test, after 10 seconds, when the last step's action still runs to
// let go of what the test holds). A step without a condition waits for one idle turn of the loop.
#pragma once

#include "engine_fixture.h"

#include "runtime/lib/startup.h"

#include <chrono>
#include <functional>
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto start = [&](std::size_t index) {
      if (index < steps.size() && steps[index].act) {
        steps[index].act();
      }
    };
    run(
        init_cef_runtime(start_args()), [&](const UiDispatchHandle&) { start(0); }, 0,
        [&] {
          while (current < steps.size() && (!steps[current].until || steps[current].until())) {
            start(++current);
          }
          if (current < steps.size() && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "step " << current << " did not finish";
            if (current + 1 < steps.size()) {
              start(steps.size() - 1);
            }
            return true;
          }
          return current == steps.size();
        });
  }
};

} // namespace runtime::testing_support
