/*
 * Keeps test control's settings, injected failures and overrides in one process-wide ControlState
 * behind a single mutex; each getter copies under that lock and each setter writes under it. Where
 * test control set no override, process_arguments falls back to /proc/self/cmdline and
 * subprocess_result to an environment variable, both read outside the lock. Whether records are
 * kept lives apart in atomics, so the frequent records_kept calls need no lock.
 * reset_control_state returns everything to defaults and marks the process as under test control.
 */
#include "core/control_state.h"
#include "core/mutex.h"

#include <atomic>
#include <cstdlib>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace cef_engine {
namespace {

struct ControlState {
  Mutex mutex;
  // One count per Injection: 0 is off, kAlways fails every call, and any other number fails that
  // many calls.
  std::array<unsigned, static_cast<std::size_t>(Injection::Count)> injections GUARDED_BY(mutex){};
  ViewSettings view GUARDED_BY(mutex);
  ContentSettings content GUARDED_BY(mutex);
  std::optional<std::vector<std::string>> arguments GUARDED_BY(mutex);
  std::optional<int> subprocess_result GUARDED_BY(mutex);
  bool context_initialized_posted GUARDED_BY(mutex) = false;
  bool reinitialize_allowed GUARDED_BY(mutex) = false;
};

ControlState& state() {
  // Allocated once and never deleted, so calls made during static destruction at exit still find
  // it.
  static ControlState* instance = new ControlState;
  return *instance;
}

constexpr unsigned kAlways = ~0u;

std::vector<std::string> read_proc_cmdline() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::string current;
  // Each argument ends in a NUL, so "a\0\0b\0" gives a, an empty argument, and b; a missing or
  // unreadable file gives no arguments.
  for (char c : all) {
    if (c == '\0') {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Keeps a last piece that lacked its terminating NUL.
  if (!current.empty()) {
    arguments.push_back(std::move(current));
  }
  return arguments;
}

} // namespace

bool consume(Injection injection) {
  MutexLock lock(state().mutex);
  unsigned& left = state().injections[static_cast<std::size_t>(injection)];
  if (left == 0) {
    return false;
  }
  // kAlways is never counted down: with times 2, two calls return true and the third returns
  // false, while kAlways stays true.
  if (left != kAlways) {
    --left;
  }
  return true;
}

void set_injection(Injection injection, unsigned times) {
  MutexLock lock(state().mutex);
  state().injections[static_cast<std::size_t>(injection)] = times;
}

std::vector<std::string> process_arguments() {
  {
    MutexLock lock(state().mutex);
    if (state().arguments) {
      return *state().arguments;
    }
  }
  // The file is read after the lock is let go, and again on each call, since nothing caches it.
  return read_proc_cmdline();
}

void set_process_arguments_override(std::optional<std::vector<std::string>> arguments) {
  MutexLock lock(state().mutex);
  state().arguments = std::move(arguments);
}

int subprocess_result() {
  {
    MutexLock lock(state().mutex);
    if (state().subprocess_result) {
      return *state().subprocess_result;
    }
  }
  const char* text = std::getenv("CEF_SIM_SUBPROCESS_RESULT");
  // std::atoi gives 0 for text that is not a number, the same result as an unset variable.
  return text != nullptr ? std::atoi(text) : 0;
}

void set_subprocess_result_override(std::optional<int> result) {
  MutexLock lock(state().mutex);
  state().subprocess_result = result;
}

bool context_initialized_posted() {
  MutexLock lock(state().mutex);
  return state().context_initialized_posted;
}

void set_context_initialized_posted_flag(bool posted) {
  MutexLock lock(state().mutex);
  state().context_initialized_posted = posted;
}

bool reinitialize_allowed() {
  MutexLock lock(state().mutex);
  return state().reinitialize_allowed;
}

void set_reinitialize_allowed(bool allowed) {
  MutexLock lock(state().mutex);
  state().reinitialize_allowed = allowed;
}

ViewSettings view_settings() {
  MutexLock lock(state().mutex);
  return state().view;
}

void change_view_settings(const std::function<void(ViewSettings&)>& change) {
  MutexLock lock(state().mutex);
  change(state().view);
}

ContentSettings content_settings() {
  MutexLock lock(state().mutex);
  return state().content;
}

void change_content_settings(const std::function<void(ContentSettings&)>& change) {
  MutexLock lock(state().mutex);
  change(state().content);
}

bool load_events_like_engine() {
  MutexLock lock(state().mutex);
  return state().content.load_events == LoadEventMode::LikeEngine;
}

namespace {

// -1: not chosen by test control yet.
std::atomic<int> records_choice{-1};
std::atomic<bool> test_control_reset{false};

} // namespace

bool records_kept() {
  // A stored 0 or 1 overrides the environment on every later call.
  int choice = records_choice.load();
  if (choice >= 0) {
    return choice == 1;
  }
  // The event log and the scripted user refer to windows by their index in creation order.
  // Read once: the environment of a whole-process run is set at its start, and the call log
  // asks on every call.
  static const bool from_environment = [] {
    for (const char* name : {"CEF_SIM_EVENT_LOG", "CEF_SIM_SCRIPT"}) {
      const char* value = std::getenv(name);
      // A variable set to an empty string counts as unset.
      if (value != nullptr && *value != '\0') {
        return true;
      }
    }
    return false;
  }();
  return from_environment;
}

void set_records_kept(bool kept) {
  records_choice.store(kept ? 1 : 0);
}

bool under_test_control() {
  return test_control_reset.load();
}

void reset_control_state() {
  // The atomics are set before the lock is taken, since they are read without it.
  test_control_reset.store(true);
  // Records are kept from a reset on, whatever the environment says.
  records_choice.store(1);
  MutexLock lock(state().mutex);
  state().injections = {};
  state().view = ViewSettings{};
  state().content = ContentSettings{};
  state().arguments.reset();
  state().subprocess_result.reset();
  state().context_initialized_posted = false;
  state().reinitialize_allowed = false;
}

} // namespace cef_engine
