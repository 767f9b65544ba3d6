/*
 * Numbers each thread on first use and compares the current thread's number with the one
 * registered as the engine's UI thread, ending the process through the fatal path when a UI-only
 * call runs elsewhere.
 */
#include "runtime/lib/thread_identity.h"

#include <atomic>
#include <string>

namespace runtime {
namespace {

std::atomic<std::uint64_t> next_identity{1};
std::atomic<std::uint64_t> ui_identity{0};

} // namespace

std::uint64_t current_thread_identity() {
  // Drawn once per thread; numbering starts at 1, so the UI identity's initial 0 matches no thread
  // until set_ui_thread_identity is called.
  thread_local const std::uint64_t identity = next_identity.fetch_add(1);
  return identity;
}

void set_ui_thread_identity(std::uint64_t identity) {
  ui_identity.store(identity);
}

bool on_ui_thread() {
  return current_thread_identity() == ui_identity.load();
}

void assert_ui_thread(sigmo::SourceLocation where) {
  if (!on_ui_thread()) {
    sigmo::fatal(std::string(where.function) + " must run on the engine's UI thread", where);
  }
}

} // namespace runtime
