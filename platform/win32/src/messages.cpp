// Posted messages, the cursor and mouse capture. Each thread has its own first-in first-out
// queue, filled by PostMessageW from any thread and emptied only by that thread's
// pump_messages, which runs every procedure outside the model's lock.
#include "call.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>

namespace win32_sim::detail {
namespace {

constexpr std::size_t kQueueQuota = 10000;

struct Delivery {
  enum class Outcome { Empty, Dropped, Deliver };
  Outcome outcome = Outcome::Empty;
  WNDPROC procedure = nullptr;
  PostedMessage message;
};

// Takes the calling thread's next message, if it was posted no later than `last_sequence`, and
// reads the window's procedure as it is now, so a subclass installed after posting is used.
Delivery next_delivery(std::uint64_t last_sequence) {
  return with_model([last_sequence](ModelState& state) {
    auto queue = state.queues.find(std::this_thread::get_id());
    if (queue == state.queues.end() || queue->second.empty() ||
        queue->second.front().sequence > last_sequence) {
      return Delivery{};
    }
    const PostedMessage message = queue->second.front();
    queue->second.pop_front();
    const WindowRecord* window = find_window(state, message.window);
    if (window == nullptr) {
      return Delivery{Delivery::Outcome::Dropped, nullptr, message};
    }
    return Delivery{Delivery::Outcome::Deliver, window->procedure, message};
  });
}

// The post observer, apart from the model's state so that reset() keeps it. Its mutex guards
// only the pointer; the observer runs on a copy, outside every lock.
struct PostObserverSlot {
  std::mutex mutex;
  std::shared_ptr<const win32_sim::PostObserver> observer;
};

PostObserverSlot& post_observer_slot() {
  static auto* slot = new PostObserverSlot; // posting threads may outlive static destruction
  return *slot;
}

void tell_post_observer(std::thread::id owner) {
  std::shared_ptr<const win32_sim::PostObserver> observer;
  {
    std::lock_guard lock(post_observer_slot().mutex);
    observer = post_observer_slot().observer;
  }
  if (observer) {
    call_guarded("a post observer threw", [&] { (*observer)(owner); });
  }
}

std::uint64_t last_queued_sequence() {
  return with_model([](ModelState& state) -> std::uint64_t {
    auto queue = state.queues.find(std::this_thread::get_id());
    return queue == state.queues.end() || queue->second.empty() ? 0 : queue->second.back().sequence;
  });
}

} // namespace
} // namespace win32_sim::detail

using namespace win32_sim::detail;
using win32_sim::Api;

extern "C" BOOL PostMessageW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  std::optional<std::thread::id> accepted_for;
  const BOOL posted =
      logged_call<BOOL>(Api::PostMessageW, handle, args_of(handle, message, wparam, lparam), [&] {
        return with_model([&](ModelState& state) {
          const WindowRecord* window = find_window(state, handle);
          if (window == nullptr) {
            set_last_error(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
          }
          auto& queue = state.queues[window->owner];
          if (queue.size() >= kQueueQuota) {
            set_last_error(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
          }
          queue.push_back({++state.next_message, handle, message, wparam, lparam});
          accepted_for = window->owner;
          return TRUE;
        });
      });
  if (accepted_for) {
    tell_post_observer(*accepted_for);
  }
  return posted;
}

extern "C" BOOL GetCursorPos(LPPOINT point) {
  return logged_call<BOOL>(Api::GetCursorPos, nullptr, args_of(point), [&] {
    if (point == nullptr) {
      set_last_error(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *point = with_model([](ModelState& state) { return state.cursor; });
    return TRUE;
  });
}

extern "C" BOOL ReleaseCapture(void) {
  return logged_call<BOOL>(Api::ReleaseCapture, nullptr, {}, [] {
    with_model([](ModelState& state) { state.capture = nullptr; });
    return TRUE;
  });
}

namespace win32_sim {

void set_post_observer(PostObserver observer) {
  std::shared_ptr<const PostObserver> next;
  if (observer) {
    next = std::make_shared<const PostObserver>(std::move(observer));
  }
  std::lock_guard lock(post_observer_slot().mutex);
  post_observer_slot().observer = std::move(next);
}

LRESULT deliver(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  const WNDPROC procedure = detail::with_model([handle](detail::ModelState& state) -> WNDPROC {
    const detail::WindowRecord* window = detail::find_window(state, handle);
    return window ? window->procedure : nullptr;
  });
  if (procedure == nullptr) {
    return 0;
  }
  return procedure(handle, message, wparam, lparam);
}

std::size_t pump_messages() {
  // Only what was queued when the pump began: a procedure that posts again is served next time.
  const std::uint64_t last_sequence = last_queued_sequence();
  std::size_t delivered = 0;
  for (;;) {
    const Delivery next = next_delivery(last_sequence);
    if (next.outcome == Delivery::Outcome::Empty) {
      break;
    }
    const PostedMessage& message = next.message;
    if (next.outcome == Delivery::Outcome::Dropped) {
      std::fprintf(stderr, "win32: dropped message 0x%04X for destroyed window 0x%" PRIxPTR "\n",
                   message.message, reinterpret_cast<std::uintptr_t>(message.window));
      continue;
    }
    ++delivered;
    if (next.procedure != nullptr) {
      next.procedure(message.window, message.message, message.wparam, message.lparam);
    }
  }
  return delivered;
}

} // namespace win32_sim
