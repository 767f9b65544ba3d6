/*
 * Counts test-requested throws per exported function name and turns caught exceptions into
 * EngineException findings. ask_to_throw sets a count. throw_if_asked, called first in exported's
 * try, uses up one per call and throws after the lock is released. record_engine_exception, called
 * from the catch, rethrows the current exception to read its message.
 */
#include "core/barrier.h"

#include "core/ledger.h"
#include "core/mutex.h"

#include <map>
#include <stdexcept>
#include <string>

namespace cef_engine {
namespace {

struct Throws {
  Mutex mutex; // never held across a call out
  std::map<std::string, unsigned, std::less<>> pending GUARDED_BY(mutex);
};

Throws& throws() {
  static auto* instance = new Throws;
  return *instance;
}

} // namespace

void record_engine_exception(std::string_view function) noexcept {
  try {
    std::string what = "unknown exception";
    try {
      // Rethrowing is valid only while an exception is being handled, which is why this must be
      // called from a catch block.
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    record(Finding::EngineException, function, "", "exception stopped at the C boundary: " + what);
  } catch (...) {
    // Out of memory while recording: the failure value still goes back.
  }
}

void throw_if_asked(std::string_view function) {
  {
    MutexLock lock(throws().mutex);
    auto it = throws().pending.find(function);
    if (it == throws().pending.end()) {
      return;
    }
    // When the count reaches zero the entry is erased, so with 2 requested throws exactly the next
    // two calls throw.
    if (--it->second == 0) {
      throws().pending.erase(it);
    }
  }
  throw std::runtime_error("thrown on test control's request");
}

void ask_to_throw(const std::string& function, unsigned times) {
  MutexLock lock(throws().mutex);
  if (times == 0) {
    throws().pending.erase(function);
  } else {
    throws().pending[function] = times;
  }
}

void reset_throws() {
  MutexLock lock(throws().mutex);
  throws().pending.clear();
}

} // namespace cef_engine
