// The fatal-error call and the per-thread rules it follows.
//
// A fatal error is a failure that leaves no way on. What it ends depends on the role the calling
// thread declared:
//   Main            the process ends with exit code 101 (the process's initial thread, outside
//                   engine callbacks);
//   EngineCallback  the process aborts (any thread, while the engine has called into us);
//   Worker          only the thread ends: its stack unwinds, so RAII guards run and can see that a
//                   fatal error is under way (a cell held for writing is poisoned that way).
// Each writes one report with the message and the thread's name to standard error first.
//
// A worker's end travels as a `FatalThreadExit` exception. No C entry point may let it through:
// every function the engine calls opens an `EngineCallbackScope`, inside which fatal() aborts
// instead of throwing, and worker threads are started by spawn_thread (lib/thread.h), whose entry
// catches it.
#pragma once

#include <string_view>

namespace sigmo {

enum class ThreadRole { Main, EngineCallback, Worker };

// The calling thread's role. Unless a thread set one, the process's initial thread is Main and
// every other thread is Worker.
ThreadRole current_thread_role();
void set_thread_role(ThreadRole role);

// Makes the calling thread an EngineCallback for the scope's life and restores the previous role
// after. Lives on the one thread that opened it.
class EngineCallbackScope {
public:
  EngineCallbackScope();
  ~EngineCallbackScope();
  EngineCallbackScope(const EngineCallbackScope&) = delete;
  EngineCallbackScope& operator=(const EngineCallbackScope&) = delete;

  // How many engine calls into us are running on the calling thread, one inside another: 0
  // outside every scope. A count above the one a caller noted means the engine called in again
  // from below it (a loop of its own that runs the engine's work).
  static int depth();

private:
  ThreadRole previous_;
};

// The calling thread's name: the one given to spawn_thread or set_current_thread_name, else
// "main" for the initial thread, else the system's name of the thread. The view stays valid
// until the thread is renamed or ends.
std::string_view current_thread_name();
// Names the calling thread; the system's copy is cut to what the system keeps (15 bytes).
void set_current_thread_name(std::string_view name);

// Where a fatal error was raised. Filled at the call site through the default argument, like
// std::source_location, which clang 14 cannot provide.
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  const char* function = "";

  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) {
    return SourceLocation{file, line, function};
  }
};

// Reports the message and ends what the thread's role says (see the top of this file).
// On a Worker that spawn_thread did not start nobody would catch the unwinding, so there it
// aborts the process after its report. A second fatal error on a Worker whose stack is already
// unwinding for the first one (from a destructor, say) cannot throw again and aborts too.
[[noreturn]] void fatal(std::string_view message, SourceLocation where = SourceLocation::current());

// Thrown by fatal() on a Worker thread to unwind it. It derives from nothing in std, so a
// `catch (const std::exception&)` cannot swallow it; only the worker entry of spawn_thread catches
// it. Code that must clean up catches with `catch (...)` and rethrows.
class FatalThreadExit {
  FatalThreadExit() = default;
  friend void fatal(std::string_view, SourceLocation);
};

namespace thread_detail {
// Called by spawn_thread's entry on its new thread: the entry catches FatalThreadExit.
void mark_fatal_exit_caught();
} // namespace thread_detail

// True once fatal() has begun on the calling thread, while its stack unwinds. A lock guard
// notes it when it takes the lock and poisons the lock when it changed by the time it gives it
// back.
bool fatal_error_under_way();

} // namespace sigmo
