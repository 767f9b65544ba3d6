#include "runtime/cef_impl/window_notices.h"

#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/app_events.h"
#include "runtime/lib/posting.h"
#include "runtime/lib/thread_identity.h"

#include "lib/channel.h"
#include "lib/fatal.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

namespace runtime {
namespace {

using wendra::RunLoopEvent;
using wendra::WindowNotice;

struct NoticeTarget {
  std::string label;
  MutexCell<NoticeListeners> listeners;
};

struct AddedListener {
  std::uint32_t listener_id = 0;
  wendra::WindowNoticeListener listener;
};

// A close whose question waits for the window's delivery, right behind that question: once the
// question has been told, its first answer decides, and the close goes ahead as it was asked.
struct CloseAwaitingAnswer {
  sigmo::ReplyReceiver<bool> answers;
  CloseAskedBy asked_by = CloseAskedBy::Application;
};

// A window whose listeners are being told a notice on the UI thread, from the first such
// delivery until what waited for it has run. Notices raised and listeners added for the window
// meanwhile wait here, in order, and so does the window's end: its listeners are not re-entered
// (their lock is not re-entrant), and the engine is not kept spinning on them while a listener
// runs a loop of its own. The first delivery runs them once its listeners are free.
struct DeliveryUnderWay {
  NoticeTarget target;
  ThreadSafeCell<AppEventCallback> app_event_callback;
  std::deque<std::variant<WindowNotice, AddedListener, CloseAwaitingAnswer>> waiting;
  // The window's end, reported meanwhile: the entry has left the table already, and `Destroyed`
  // follows what waits.
  std::optional<SharedRuntimeState> ended;
  // From that report until `Destroyed` has been told: the window still counts for the exit,
  // which follows the last `Destroyed`.
  bool end_untold = false;
  // The engine-callback depth at which the listeners are being told. Work for the window that
  // arrives deeper came through the engine while a listener runs a loop of its own (the user's
  // close, a worker's request), not from the listener's own call.
  int listener_depth = 0;
};

// By window id. UI thread only, like every delivery.
std::map<std::uint32_t, DeliveryUnderWay>& deliveries_under_way() {
  static auto* deliveries = new std::map<std::uint32_t, DeliveryUnderWay>;
  return *deliveries;
}

// The window's delivery when work for the window must wait for it: the window's listeners are
// being told on this thread, or work already waits. Null when the work may run now.
DeliveryUnderWay* delivery_to_wait_for(std::uint32_t window_id) {
  auto& deliveries = deliveries_under_way();
  auto found = deliveries.find(window_id);
  if (found == deliveries.end()) {
    return nullptr;
  }
  DeliveryUnderWay& delivery = found->second;
  const bool busy = delivery.target.listeners.held_by_this_thread() || !delivery.waiting.empty() ||
                    delivery.ended.has_value();
  return busy ? &delivery : nullptr;
}

// Windows whose close waits for its answer: its question is being told, or waits to be. A further
// close of such a window joins that decision. UI thread only.
std::set<std::uint32_t>& closes_undecided() {
  static auto* undecided = new std::set<std::uint32_t>;
  return *undecided;
}

// Windows that the user's close, let go ahead by an answer that came later, is closing now: the
// engine asks again inside that close, and is answered without a second question. UI thread only.
std::set<std::uint32_t>& closes_agreed() {
  static auto* agreed = new std::set<std::uint32_t>;
  return *agreed;
}

// In the table, and its end not yet reported.
bool window_open(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows) {
  return read_window_table(windows, [&](const WindowTable& table) {
    const WindowEntry* entry = find_window(table, window_id);
    return entry != nullptr && !entry->end_reported;
  });
}

// The window's delivery when a listener of the open window is being told on this thread and the
// engine has called in again from below it: the listener runs a loop of its own. Null otherwise.
DeliveryUnderWay* listener_in_a_loop(std::uint32_t window_id,
                                     const ThreadSafeCell<WindowTable>& windows) {
  auto& deliveries = deliveries_under_way();
  auto found = deliveries.find(window_id);
  if (found == deliveries.end()) {
    return nullptr;
  }
  DeliveryUnderWay& delivery = found->second;
  const bool looping = delivery.target.listeners.held_by_this_thread() &&
                       sigmo::EngineCallbackScope::depth() > delivery.listener_depth &&
                       window_open(window_id, windows);
  return looping ? &delivery : nullptr;
}

bool an_end_waits_to_be_told() {
  for (const auto& [window_id, delivery] : deliveries_under_way()) {
    if (delivery.end_untold) {
      return true;
    }
  }
  return false;
}

void defer_notice(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                  const ThreadSafeCell<AppEventCallback>& app_event_callback,
                  const WindowNotice& notice) {
  // A refused post (the engine is shutting down) loses the notice: nobody is left to hear it.
  (void)post_notice_task(window_id, windows, app_event_callback, notice, &emit_window_notice);
}

// Calls every listener of the window, in id order, under the listener map's lock. False when
// another thread holds that lock.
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

void tell_application(const ThreadSafeCell<AppEventCallback>& app_event_callback, std::string label,
                      WindowNotice notice) {
  app_event_callback.with_read([&](const AppEventCallback& callback) {
    if (callback) {
      callback(RunLoopEvent{RunLoopEvent::WindowEvent{std::move(label), std::move(notice)}});
    }
  });
}

void add_listener(const MutexCell<NoticeListeners>& listeners, AddedListener added) {
  wendra::WindowNoticeListener replaced = listeners.with_lock([&](NoticeListeners& map) {
    return std::exchange(map[added.listener_id], std::move(added.listener));
  });
  // `replaced` is released here, outside the lock.
}

// The window's entry, taken out of the table; the caller releases it outside the table's lock.
std::optional<WindowEntry> take_window(const SharedRuntimeState& state, std::uint32_t window_id) {
  return state.windows.with_write([&](WindowTable& table) {
    std::optional<WindowEntry> taken;
    if (auto found = table.find(window_id); found != table.end()) {
      taken.emplace(std::move(found->second));
      table.erase(found);
    }
    return taken;
  });
}

// Marks the window's end as reported; false when it is not in the table or was reported before.
bool claim_window_end(const SharedRuntimeState& state, std::uint32_t window_id) {
  return state.windows.with_write([&](WindowTable& table) {
    WindowEntry* window = find_window(table, window_id);
    return window != nullptr && !std::exchange(window->end_reported, true);
  });
}

void deliver(std::uint32_t window_id, const NoticeTarget& target,
             const ThreadSafeCell<AppEventCallback>& app_event_callback, WindowNotice notice,
             const ThreadSafeCell<WindowTable>& windows);

// The user's close, let go ahead by an answer that came later: the window is closed again as the
// user closed it, so its browsers may still keep it; the engine's question inside is answered yes.
void close_as_the_user_did(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows) {
  EngineRef<cef_window_t> window = read_window_table(windows, [&](const WindowTable& table) {
    const WindowEntry* entry = find_window(table, window_id);
    return entry == nullptr ? EngineRef<cef_window_t>{} : entry->cef_window();
  });
  if (!window) {
    return;
  }
  closes_agreed().insert(window_id);
  call_method(window.get(), &cef_window_t::close);
  closes_agreed().erase(window_id);
}

void close_when_answered(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                         CloseAwaitingAnswer close) {
  closes_undecided().erase(window_id);
  auto first = close.answers.try_recv();
  if (first.ok() && first.value()) {
    return;
  }
  if (close.asked_by == CloseAskedBy::User) {
    close_as_the_user_did(window_id, windows);
  } else {
    close_window_by_id(window_id, windows);
  }
}

// Tells the notices and adds the listeners that wait for the window's delivery, in order, those
// queued meanwhile included.
void run_waiting(std::uint32_t window_id, DeliveryUnderWay& delivery,
                 const ThreadSafeCell<WindowTable>& windows) {
  while (!delivery.waiting.empty()) {
    auto next = std::move(delivery.waiting.front());
    delivery.waiting.pop_front();
    if (auto* notice = std::get_if<WindowNotice>(&next)) {
      deliver(window_id, delivery.target, delivery.app_event_callback, std::move(*notice),
              windows);
    } else if (auto* added = std::get_if<AddedListener>(&next)) {
      add_listener(delivery.target.listeners, std::move(*added));
    } else {
      close_when_answered(window_id, windows, std::move(std::get<CloseAwaitingAnswer>(next)));
    }
  }
}

// Runs, in order, what waited for the window's first delivery, then tells of the window's end
// if it came meanwhile, and asks to exit when that end left no window.
void run_what_waited(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows) {
  auto& deliveries = deliveries_under_way();
  // Stays in the map (and so in place) until this function erases it.
  DeliveryUnderWay& delivery = deliveries.at(window_id);
  std::optional<SharedRuntimeState> ended;
  for (;;) {
    run_waiting(window_id, delivery, windows);
    if (!delivery.ended) {
      break;
    }
    ended = std::exchange(delivery.ended, std::nullopt);
    deliver(window_id, delivery.target, delivery.app_event_callback,
            WindowNotice{WindowNotice::Destroyed{}}, windows);
    delivery.end_untold = false;
  }
  deliveries.erase(window_id);
  if (ended && no_window_left(*ended)) {
    run_exit_handshake(*ended, std::nullopt);
  }
}

// Tells the listeners, then the application. The window's first delivery then runs what waited
// for it meanwhile.
void deliver(std::uint32_t window_id, const NoticeTarget& target,
             const ThreadSafeCell<AppEventCallback>& app_event_callback, WindowNotice notice,
             const ThreadSafeCell<WindowTable>& windows) {
  auto& deliveries = deliveries_under_way();
  auto [under_way, first] =
      deliveries.try_emplace(window_id, DeliveryUnderWay{target, app_event_callback, {}, {}});
  under_way->second.listener_depth = sigmo::EngineCallbackScope::depth();
  if (!tell_listeners(target.listeners, notice)) {
    if (first) {
      deliveries.erase(under_way);
    }
    defer_notice(window_id, windows, app_event_callback, notice);
    return;
  }
  tell_application(app_event_callback, target.label, std::move(notice));
  if (first) {
    run_what_waited(window_id, windows);
  }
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

} // namespace

void emit_window_notice(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                        const ThreadSafeCell<AppEventCallback>& app_event_callback,
                        WindowNotice notice) {
  assert_ui_thread();
  const bool end_notice = std::holds_alternative<WindowNotice::Destroyed>(notice.kind);
  auto looked = windows.try_with_read([&](const WindowTable& table) -> std::optional<NoticeTarget> {
    const WindowEntry* window = find_window(table, window_id);
    // Once its end is reported, nothing but that end is told of the window: a notice raised
    // while `Destroyed` is being told would reach the application after it.
    if (window == nullptr || (window->end_reported && !end_notice)) {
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
  if (DeliveryUnderWay* under_way = delivery_to_wait_for(window_id)) {
    if (under_way->target.listeners.held_by_this_thread()) {
      under_way->waiting.emplace_back(std::move(notice));
      return;
    }
    // Raised outside the listeners while earlier notices wait (the application, told of one,
    // asking to close the window): those are told now and this one right after them, so a
    // close question reaches every listener before its answer is read. The window may end
    // meanwhile, and the notice is then dropped as for any window gone.
    run_waiting(window_id, *under_way, windows);
    emit_window_notice(window_id, windows, app_event_callback, std::move(notice));
    return;
  }
  deliver(window_id, *target, app_event_callback, std::move(notice), windows);
}

bool close_prevented(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                     const ThreadSafeCell<AppEventCallback>& app_event_callback,
                     CloseAskedBy asked_by) {
  assert_ui_thread();
  if (closes_agreed().contains(window_id)) {
    return false;
  }
  auto& undecided = closes_undecided();
  if (undecided.contains(window_id)) {
    return true; // the decision under way decides this close too
  }
  auto [reply, answers] = sigmo::make_reply_channel<bool>();
  WindowNotice question{WindowNotice::CloseRequested{std::move(reply)}};
  if (DeliveryUnderWay* looping = listener_in_a_loop(window_id, windows)) {
    undecided.insert(window_id);
    looping->waiting.emplace_back(std::move(question));
    looping->waiting.emplace_back(CloseAwaitingAnswer{std::move(answers), asked_by});
    return true;
  }
  undecided.insert(window_id);
  emit_window_notice(window_id, windows, app_event_callback, std::move(question));
  undecided.erase(window_id);
  auto first = answers.try_recv();
  return first.ok() && first.value();
}

void request_window_close(std::uint32_t window_id, const ThreadSafeCell<WindowTable>& windows,
                          const ThreadSafeCell<AppEventCallback>& app_event_callback) {
  assert_ui_thread();
  if (close_prevented(window_id, windows, app_event_callback, CloseAskedBy::Application)) {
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
  // Added from inside one of the window's listeners: it joins once that delivery is over.
  if (DeliveryUnderWay* under_way = delivery_to_wait_for(window_id)) {
    under_way->waiting.emplace_back(AddedListener{listener_id, std::move(listener)});
    return;
  }
  std::optional<MutexCell<NoticeListeners>> listeners = listeners_of(window_id, windows);
  if (!listeners) {
    return; // the listener goes uncalled
  }
  add_listener(*listeners, AddedListener{listener_id, std::move(listener)});
}

void on_window_gone(std::uint32_t window_id, const SharedRuntimeState& state) {
  assert_ui_thread();
  // The first report tells of the end; another (the application closing the window's web view
  // on `Destroyed`, or the engine reporting the end twice) finds it claimed.
  if (!claim_window_end(state, window_id)) {
    return;
  }
  // Ended from inside a delivery to its own listeners, which may wait in a loop of their own for
  // the window to leave the table: it leaves now, and `Destroyed` and the exit follow that
  // delivery and what waits for it.
  if (DeliveryUnderWay* under_way = delivery_to_wait_for(window_id)) {
    take_window(state, window_id).reset();
    under_way->ended = state;
    under_way->end_untold = true;
    return;
  }
  emit_window_notice(window_id, state.windows, state.app_event_callback,
                     WindowNotice{WindowNotice::Destroyed{}});
  // Released here, outside the table's lock: its engine references and cell shares go.
  const bool removed = take_window(state, window_id).has_value();
  if (removed && no_window_left(state)) {
    run_exit_handshake(state, std::nullopt);
  }
}

bool no_window_left(const SharedRuntimeState& state) {
  assert_ui_thread();
  return window_table_empty(state) && !an_end_waits_to_be_told();
}

} // namespace runtime
