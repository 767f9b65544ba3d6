#include "call.h"

#include <atomic>

namespace win32_sim::detail {
namespace {

// Per thread, as on Windows; a new thread starts at 0.
thread_local DWORD t_last_error = 0;

// The log is for tests, but the application runs on this layer too: keep only the newest
// entries so a long run does not grow without end.
constexpr std::size_t kMaxLoggedCalls = 100000;

} // namespace

DWORD last_error() {
  return t_last_error;
}

void set_last_error(DWORD code) {
  t_last_error = code;
}

TakenInjection take_injection(Api api) {
  return with_model([api](ModelState& state) {
    auto found = state.injections.find(api);
    if (found == state.injections.end()) {
      return TakenInjection{};
    }
    const Injection injection = found->second;
    if (--found->second.remaining == 0) {
      state.injections.erase(found);
    }
    return TakenInjection{injection.kind == Injection::Kind::Fail ? TakenInjection::Kind::Fail
                                                                  : TakenInjection::Kind::Answer,
                          injection.value};
  });
}

void record_call(Api api, HWND window, const CallArgs& args, std::intptr_t result) {
  try {
    CallRecord record{api,    window,       {args.values.begin(), args.values.begin() + args.count},
                      result, last_error(), std::this_thread::get_id()};
    with_model([&record](ModelState& state) {
      record.sequence = next_call_sequence(); // under the model's lock: the log stays in order
      state.calls.push_back(std::move(record));
      if (state.calls.size() > kMaxLoggedCalls) {
        state.calls.pop_front();
      }
    });
  } catch (const std::bad_alloc&) {
    // The answer matters more than its log entry.
  }
}

bool answers_hresult(Api api) {
  return api == Api::SHGetKnownFolderPath || api == Api::DwmSetWindowAttribute ||
         api == Api::GetDpiForMonitor;
}

} // namespace win32_sim::detail

using namespace win32_sim::detail;
using win32_sim::Api;

extern "C" DWORD GetLastError(void) {
  const DWORD code = last_error();
  record_call(Api::GetLastError, nullptr, {}, code);
  return code;
}

extern "C" void SetLastError(DWORD code) {
  set_last_error(code);
  record_call(Api::SetLastError, nullptr, args_of(code), 0);
}

namespace win32_sim {

std::uint64_t next_call_sequence() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace win32_sim
