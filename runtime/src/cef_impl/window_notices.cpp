#include "runtime/cef_impl/window_notices.h"

#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/app_events.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/thread_identity.h"

#include "lib/channel.h"
#include "lib/fatal.h"

#include <optional>
#include <string>
#include <utility>

namespace runtime {
namespace {

using wendra::RunLoopEvent;
using wendra::WindowNotice;

struct NoticeTarget {
  std::string label;
  MutexCell<NoticeListeners> listeners;
};

void defer_notice(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                  const ThreadSafeCell<AppEventCallback>& app_event_callback,
                  const WindowNotice& notice) {
  // A refused post (the engine is shutting down) loses the notice: nobody is left to hear it.
  (void)post_notice_task(window_id, windows, app_event_callback, notice, &emit_window_notice);
}

// Calls every listener of the window, in id order, under the listener map's lock. False when
// this thread already holds that lock (a notice raised from inside a listener).
bool tell_listeners(const MutexCell<NoticeListeners>& listeners, const WindowNotice& notice) {
  auto told = listeners.try_with_lock([&](NoticeListeners& map) {
    for (const auto& [id, listener] : map) {
      if (listener) {
        listener(notice);
      }
    }
  });
  if (!told.ok() && told.error() == CellBusy::Poisoned) {
    sigmo::fatal(kPoisonedCellMessage);
  }
  return told.ok();
}

// The window's listener map (a shared handle), or none for a window not in the table.
std::optional<MutexCell<NoticeListeners>> listeners_of(std::uint32_t window_id,
                                                       const ThreadSafeCell<WindowTable>& windows) {
  return read_window_table(
      windows, [&](const WindowTable& table) -> std::optional<MutexCell<NoticeListeners>> {
        const WindowEntry* entry = find_window(table, window_id);
        if (entry == nullptr) {
          return std::nullopt;
        }
        return entry->notice_listeners;
      });
}

// True when this thread is inside a delivery to the window's listeners.
bool delivering_to(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows) {
  std::optional<MutexCell<NoticeListeners>> listeners = listeners_of(window_id, windows);
  if (!listeners) {
    return false;
  }
  auto probed = listeners->try_with_lock([](NoticeListeners&) {});
  if (!probed.ok() && probed.error() == CellBusy::Poisoned) {
    sigmo::fatal(kPoisonedCellMessage);
  }
  return !probed.ok();
}

} // namespace

void emit_window_notice(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                        const ThreadSafeCell<AppEventCallback>& app_event_callback,
                        WindowNotice notice) {
  assert_ui_thread();
  auto looked = windows.try_with_read([&](const WindowTable& table) -> std::optional<NoticeTarget> {
    const WindowEntry* window = find_window(table, window_id);
    if (window == nullptr) {
      return std::nullopt;
    }
    return NoticeTarget{window->label, window->notice_listeners};
  });
  if (!looked.ok()) {
    if (looked.error() == CellBusy::Poisoned) {
      sigmo::fatal(kPoisonedCellMessage);
    }
    defer_notice(window_id, windows, app_event_callback, notice);
    return;
  }
  std::optional<NoticeTarget> target = std::move(looked).value();
  if (!target) {
    return;
  }
  if (!tell_listeners(target->listeners, notice)) {
    defer_notice(window_id, windows, app_event_callback, notice);
    return;
  }
  app_event_callback.with_read([&](const AppEventCallback& callback) {
    if (callback) {
      callback(RunLoopEvent{RunLoopEvent::WindowEvent{target->label, std::move(notice)}});
    }
  });
}

bool close_prevented(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                     const ThreadSafeCell<AppEventCallback>& app_event_callback) {
  auto [reply, answers] = sigmo::make_reply_channel<bool>();
  emit_window_notice(window_id, windows, app_event_callback,
                     WindowNotice{WindowNotice::CloseRequested{reply}});
  auto first = answers.try_recv();
  return first.ok() && first.value();
}

void request_window_close(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                          const ThreadSafeCell<AppEventCallback>& app_event_callback) {
  assert_ui_thread();
  if (close_prevented(window_id, windows, app_event_callback)) {
    return;
  }
  close_window_by_id(window_id, windows);
}

void close_window_by_id(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows) {
  assert_ui_thread();
  // The engine may destroy the window inside `close` and the runtime then removes it from the
  // table: the close is made after the table is released.
  EngineRef<cef_window_t> window = read_window_table(windows, [&](const WindowTable& table) {
    const WindowEntry* entry = find_window(table, window_id);
    if (entry == nullptr) {
      return EngineRef<cef_window_t>{};
    }
    entry->closing_flag->exchange(true);
    return entry->cef_window();
  });
  call_method(window.get(), &cef_window_t::close);
}

void add_window_notice_listener(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                                std::uint32_t listener_id, wendra::WindowNoticeListener listener) {
  assert_ui_thread();
  std::optional<MutexCell<NoticeListeners>> listeners = listeners_of(window_id, windows);
  if (!listeners) {
    return; // the listener goes uncalled
  }
  wendra::WindowNoticeListener replaced;
  auto added = listeners->try_with_lock([&](NoticeListeners& map) {
    replaced = std::exchange(map[listener_id], std::move(listener));
  });
  if (added.ok()) {
    return; // `replaced` is released here, outside the lock
  }
  if (added.error() == CellBusy::Poisoned) {
    sigmo::fatal(kPoisonedCellMessage);
  }
  // Called from inside one of this window's listeners, which run under the map's lock: the
  // listener joins once that delivery is over.
  (void)defer_on_ui_thread(
      [window_id, windows, listener_id, listener = std::move(listener)]() mutable {
        add_window_notice_listener(window_id, windows, listener_id, std::move(listener));
      });
}

void on_window_gone(std::uint32_t window_id, const SharedRuntimeState& state) {
  assert_ui_thread();
  const bool present = read_window_table(state.windows, [&](const WindowTable& table) {
    return find_window(table, window_id) != nullptr;
  });
  if (!present) {
    return;
  }
  // The engine may end the window inside a close made from one of its own listeners. Its end
  // then waits until that delivery and what it put off (notices, listeners it added) are over:
  // two hops, since those were posted after this. Otherwise the put-off notices would find no
  // window, and the exit could run under a listener, before the app hears what it delivers.
  if (delivering_to(window_id, state.windows)) {
    const bool deferred = defer_on_ui_thread([window_id, state] {
      (void)defer_on_ui_thread([window_id, state] { on_window_gone(window_id, state); });
    });
    if (deferred) {
      return;
    }
  }
  emit_window_notice(window_id, state.windows, state.app_event_callback,
                     WindowNotice{WindowNotice::Destroyed{}});
  std::optional<WindowEntry> removed = state.windows.with_write([&](WindowTable& table) {
    std::optional<WindowEntry> taken;
    if (auto found = table.find(window_id); found != table.end()) {
      taken.emplace(std::move(found->second));
      table.erase(found);
    }
    return taken;
  });
  // Released here, outside the table's lock: its engine references and cell shares go.
  removed.reset();
  if (window_table_empty(state)) {
    run_exit_handshake(state, std::nullopt);
  }
}

} // namespace runtime
