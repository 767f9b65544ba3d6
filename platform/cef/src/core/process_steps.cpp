/*
 * Keeps one table of function pointers for each kind of step. The ProcessStep constructors fill
 * the tables during static initialisation, and run_step reads them later. A step no layer
 * registered stays null, and running it does nothing.
 */
#include "core/process_steps.h"

#include <cstddef>

namespace cef_engine {
namespace {

// Zero-initialised before any registration runs, so the order of static initialisation across
// files does not matter.
void (*start_steps[static_cast<std::size_t>(StartStep::Count)])() = {};
void (*shutdown_steps[static_cast<std::size_t>(ShutdownStep::Count)])() = {};
InitializeCheck initialize_check = nullptr;

} // namespace

ProcessStep::ProcessStep(StartStep step, void (*run)()) {
  start_steps[static_cast<std::size_t>(step)] = run;
}

ProcessStep::ProcessStep(ShutdownStep step, void (*run)()) {
  shutdown_steps[static_cast<std::size_t>(step)] = run;
}

ProcessStep::ProcessStep(InitializeCheck check) {
  // Only one check is kept, so a later registration replaces an earlier one.
  initialize_check = check;
}

void run_step(StartStep step) {
  if (auto run = start_steps[static_cast<std::size_t>(step)]) {
    run();
  }
}

void run_step(ShutdownStep step) {
  if (auto run = shutdown_steps[static_cast<std::size_t>(step)]) {
    run();
  }
}

std::optional<std::string> run_initialize_check() {
  // With no check registered, cef_initialize is never refused.
  return initialize_check != nullptr ? initialize_check() : std::nullopt;
}

} // namespace cef_engine
