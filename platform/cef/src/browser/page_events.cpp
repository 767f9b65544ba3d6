// Keys, the context menu and theme changes; the outcome store and the settings shared by every
// page event.
#include "browser/page_events.h"

#include "browser/browser_objects.h"
#include "browser/browser_state.h"
#include "browser/client_handlers.h"
#include "browser/page_objects.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/posting.h"
#include "core/process_steps.h"
#include "views/browser_view.h"
#include "views/registry.h"
#include "views/window_state.h"

#include <atomic>
#include <filesystem>
#include <map>

namespace cef_engine {
namespace {

// The page-event store: outcomes and settings written on the UI thread (events) and read or
// changed by test control from any thread. `mutex` guards every field and is never held across
// a call out (the `change` functions run under it are the engine's own and call nothing).
struct Store {
  // Never held across a handler call; see the note on the struct.
  Mutex mutex;
  PageOutcomes outcomes GUARDED_BY(mutex);
  PageSettings settings GUARDED_BY(mutex);
  // Starts at 1 and goes back to 1 at reset, like next_popup.
  std::uint64_t next_prompt GUARDED_BY(mutex) = 1;
  int next_popup GUARDED_BY(mutex) = 1;
  // Cleared at reset, when reset_page_events removes the folder from disk.
  std::string temporary_folder GUARDED_BY(mutex); // made on first use, removed at reset
};

Store& store() {
  // Allocated once and never freed, so the store outlives static destruction.
  static auto* instance = new Store;
  return *instance;
}

// ---- keys ----

// What a native event handle points to during the call.
struct NativeKeyRecord {
  // Its address is passed as the native event handle; it is a local in deliver_key, so it only
  // stays valid during the keyboard handler calls.
  cef_key_event_t event;
};

// Only a raw key down counts: key code 0x7B with any modifiers, or 0x49 with at least shift and
// control held. So 0x49 with shift, control and alt is true, and 0x49 with shift alone is false.
bool opens_dev_tools(const cef_key_event_t& e) {
  if (e.type != KEYEVENT_RAWKEYDOWN) {
    return false;
  }
  constexpr std::uint32_t kShiftControl = EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN;
  return e.windows_key_code == 0x7B ||
         (e.windows_key_code == 0x49 && (e.modifiers & kShiftControl) == kShiftControl);
}

template <class Fn> void with_keyboard_handler(const BrowserState& b, Fn&& call) {
  with_handler(b, &cef_client_t::get_keyboard_handler, "get_keyboard_handler",
               std::forward<Fn>(call));
}

// ---- context menu (UI thread) ----

struct OpenMenu {
  // Shared with the menu model, which can change the entries through it; every access takes its
  // mutex.
  std::shared_ptr<MenuBox> box;
  Kept<cef_menu_model_t> model;
  Kept<cef_context_menu_params_t> params;
  // Index of this menu's entry in the outcome store's menus list.
  std::size_t outcome = 0;
};

// The menus the engine is showing, by browser id (UI thread).
std::map<int, OpenMenu>& open_menus() {
  // Allocated once and never freed; at most one menu per browser id, since a new one replaces the
  // old.
  static auto* menus = new std::map<int, OpenMenu>;
  return *menus;
}

template <class Fn> void with_menu_handler(const BrowserState& b, Fn&& call) {
  with_handler(b, &cef_client_t::get_context_menu_handler, "get_context_menu_handler",
               std::forward<Fn>(call));
}

// Copies the labels under the box's mutex, so the copy stays valid after the lock is released.
std::vector<std::string> labels_of(MenuBox& box) {
  MutexLock lock(box.mutex);
  std::vector<std::string> labels;
  for (const MenuEntry& e : box.entries) {
    labels.push_back(e.label);
  }
  return labels;
}

// Bounds-checked: an index past the end, for instance after a reset emptied the outcomes, is
// ignored.
void update_menu_outcome(std::size_t index, const std::function<void(MenuOutcome&)>& fn) {
  change_outcomes([&](PageOutcomes& o) {
    if (index < o.menus.size()) {
      fn(o.menus[index]);
    }
  });
}

// The outcome is marked dismissed even for a browser that no longer takes work; only the handler
// call is skipped then.
void menu_dismissed(const BrowserRef& b, std::size_t outcome) {
  update_menu_outcome(outcome, [](MenuOutcome& m) { m.dismissed = true; });
  if (!b->accepts_work()) {
    return;
  }
  with_menu_handler(*b, [&](cef_context_menu_handler_t* h) {
    call_slot(h, &cef_context_menu_handler_t::on_context_menu_dismissed,
              "on_context_menu_dismissed", {}, give(b->browser), give(b->main_frame));
  });
}

} // namespace

void deliver_key(const BrowserRef& b, const cef_key_event_t& event) {
  KeyOutcome outcome;
  outcome.browser = b->id;
  outcome.type = event.type;
  outcome.key_code = event.windows_key_code;
  NativeKeyRecord native{event};
  int shortcut = 0;
  int consumed = 0;
  // Consumed only when on_pre_key_event returns exactly 1; `shortcut` is an out value the handler
  // may set.
  with_keyboard_handler(*b, [&](cef_keyboard_handler_t* h) {
    consumed = call_slot(h, &cef_keyboard_handler_t::on_pre_key_event, "on_pre_key_event",
                         std::to_string(event.windows_key_code), give(b->browser), &event,
                         static_cast<cef_event_handle_t>(&native), &shortcut);
  });
  outcome.consumed = consumed == 1;
  outcome.shortcut = shortcut != 0;
  // Re-checked after the pre-key call, since that handler may have closed the browser.
  if (!outcome.consumed && b->accepts_work()) {
    outcome.to_page = true;
    int handled = 0;
    with_keyboard_handler(*b, [&](cef_keyboard_handler_t* h) {
      handled = call_slot(h, &cef_keyboard_handler_t::on_key_event, "on_key_event",
                          std::to_string(event.windows_key_code), give(b->browser), &event,
                          static_cast<cef_event_handle_t>(&native));
    });
    std::shared_ptr<WindowState> w = window_of(*b);
    // The window delegate is asked only when on_key_event returned 0 and the window is still open.
    if (handled == 0 && w && w->life == Life::Open && w->delegate) {
      outcome.window_handled =
          call_slot(w->delegate.get(), &cef_window_delegate_t::on_key_event, "on_key_event",
                    std::to_string(event.windows_key_code), give(w->self), &event) == 1;
    }
    // Worked out whether or not a handler took the key.
    outcome.opened_dev_tools = opens_dev_tools(event);
  }
  // The outcome is recorded before the dev tools window opens, and accepts_work is checked again
  // because the handlers may have closed the browser.
  change_outcomes([&](PageOutcomes& o) { o.keys.push_back(outcome); });
  if (outcome.opened_dev_tools && b->accepts_work()) {
    open_dev_tools_window(b);
  }
}

void open_context_menu(const BrowserRef& b, int x, int y) {
  log_call("context menu", std::to_string(x) + "," + std::to_string(y));
  dismiss_context_menu(b); // a new right click replaces a menu still showing
  OpenMenu menu;
  menu.box = std::make_shared<MenuBox>();
  {
    MutexLock lock(menu.box->mutex);
    menu.box->entries = standard_menu_entries();
  }
  // The model and params exist before on_before_context_menu, which may edit the entries through
  // the model; the labels are read afterwards, so they include those edits.
  menu.model = Kept<cef_menu_model_t>::adopt(new_menu_model(menu.box));
  menu.params = Kept<cef_context_menu_params_t>::adopt(new_context_menu_params());
  with_menu_handler(*b, [&](cef_context_menu_handler_t* h) {
    call_slot(h, &cef_context_menu_handler_t::on_before_context_menu, "on_before_context_menu", {},
              give(b->browser), give(b->main_frame), give(menu.params.get()),
              give(menu.model.get()));
  });
  MenuOutcome outcome;
  outcome.browser = b->id;
  outcome.labels = labels_of(*menu.box);
  // Recorded before any attempt to show the menu, so the index stays fixed for every later update.
  change_outcomes([&](PageOutcomes& o) {
    menu.outcome = o.menus.size();
    o.menus.push_back(outcome);
  });
  if (outcome.labels.empty() || !b->accepts_work()) {
    return; // nothing left to show
  }
  int runtime_runs = 0;
  std::size_t index = menu.outcome;
  // Set once run_context_menu answers 1: only then does the callback's release dismiss.
  auto runtime_owns = std::make_shared<std::atomic<bool>>(false);
  // The callback's release only posts a task; the task runs after run_context_menu has returned
  // and runtime_owns has been set, so it sees the final answer.
  with_menu_handler(*b, [&](cef_context_menu_handler_t* h) {
    Kept<cef_run_context_menu_callback_t> callback = Kept<cef_run_context_menu_callback_t>::adopt(
        new_run_menu_callback([b, index, runtime_owns] {
          post_ui([b, index, runtime_owns] {
            if (runtime_owns->load()) {
              menu_dismissed(b, index);
            }
          });
        }));
    runtime_runs = call_slot(h, &cef_context_menu_handler_t::run_context_menu, "run_context_menu",
                             {}, give(b->browser), give(b->main_frame), give(menu.params.get()),
                             give(menu.model.get()), give(callback.get()));
  });
  // The runtime shows the menu itself; the engine keeps no entry in open_menus, so
  // choose_menu_command finds none for it.
  if (runtime_runs == 1) {
    runtime_owns->store(true);
    update_menu_outcome(index, [](MenuOutcome& m) { m.runtime_ran = true; });
    return;
  }
  update_menu_outcome(index, [](MenuOutcome& m) { m.shown = true; });
  // The engine shows it; any menu that was showing was dismissed at the start of this function.
  open_menus()[b->id] = std::move(menu);
}

void choose_menu_command(const BrowserRef& b, int command_id) {
  auto it = open_menus().find(b->id);
  if (it == open_menus().end()) {
    record(Finding::Misuse, "choose_menu_entry", "cef_browser_t", "no context menu is showing");
    return;
  }
  // Removed from the map before any handler call, so a handler that opens or dismisses a menu does
  // not see this one.
  OpenMenu menu = std::move(it->second);
  open_menus().erase(it);
  bool listed = false;
  {
    MutexLock lock(menu.box->mutex);
    for (const MenuEntry& e : menu.box->entries) {
      listed = listed || e.id == command_id;
    }
  }
  // An id not in the menu is recorded as a bad argument, and the menu is dismissed with no command
  // sent.
  if (!listed) {
    record(Finding::BadArgument, "choose_menu_entry", "cef_browser_t",
           "entry " + std::to_string(command_id) + " is not in the menu");
    menu_dismissed(b, menu.outcome);
    return;
  }
  int handled = 0;
  with_menu_handler(*b, [&](cef_context_menu_handler_t* h) {
    handled = call_slot(h, &cef_context_menu_handler_t::on_context_menu_command,
                        "on_context_menu_command", std::to_string(command_id), give(b->browser),
                        give(b->main_frame), give(menu.params.get()), command_id, 0u);
  });
  update_menu_outcome(menu.outcome, [&](MenuOutcome& m) {
    m.command = command_id;
    m.engine_acted = handled == 0;
  });
  // The engine acts only when the handler returned 0: command 102 reloads the browser and 200
  // opens the dev tools window; other ids do nothing.
  if (handled == 0) {
    log_call("menu command", std::to_string(command_id));
    if (command_id == 102) {
      b->browser->reload(b->browser);
    } else if (command_id == 200) {
      open_dev_tools_window(b);
    }
  }
  // The menu is dismissed after each command, whether or not the handler took it.
  menu_dismissed(b, menu.outcome);
}

void dismiss_context_menu(const BrowserRef& b) {
  auto it = open_menus().find(b->id);
  if (it == open_menus().end()) {
    return;
  }
  std::size_t outcome = it->second.outcome;
  // Erased before the handler is told, so a handler that opens a new menu does not lose it.
  open_menus().erase(it);
  menu_dismissed(b, outcome);
}

// For each open window in turn: the window's on_theme_changed, then each child view's, then
// on_theme_colors_changed with 0.
void announce_theme_change() {
  for (const auto& w : all_windows()) {
    if (w->life != Life::Open) {
      continue;
    }
    if (w->delegate) {
      call_slot(reinterpret_cast<cef_view_delegate_t*>(w->delegate.get()),
                &cef_view_delegate_t::on_theme_changed, "on_theme_changed", {},
                give(reinterpret_cast<cef_view_t*>(w->self)));
    }
    // A copy: a delegate may add or remove a child view while it is told.
    std::vector<std::shared_ptr<BrowserViewState>> children;
    for (const auto& child : w->children) {
      children.push_back(child.second);
    }
    for (const auto& view : children) {
      if (view->delegate) {
        call_slot(reinterpret_cast<cef_view_delegate_t*>(view->delegate.get()),
                  &cef_view_delegate_t::on_theme_changed, "on_theme_changed", {},
                  give(reinterpret_cast<cef_view_t*>(view->self)));
      }
    }
    if (w->delegate) {
      call_slot(w->delegate.get(), &cef_window_delegate_t::on_theme_colors_changed,
                "on_theme_colors_changed", "0", give(w->self), 0);
    }
  }
}

void end_page_events(const BrowserRef& b) {
  auto it = open_menus().find(b->id);
  if (it != open_menus().end()) {
    // The menu is dropped without the dismiss callback. Prompts, downloads and the dev tools
    // window then end, in that order.
    open_menus().erase(it); // closing: the menu goes without a callback
  }
  end_prompts(b);
  end_downloads(b);
  end_dev_tools_window(b);
}

std::uint64_t next_prompt_id() {
  MutexLock lock(store().mutex);
  // Post-increment: the first call after a reset returns 1, the next 2.
  return store().next_prompt++;
}

int next_popup_id() {
  MutexLock lock(store().mutex);
  return store().next_popup++;
}

// The configured folder wins. Otherwise a temporary folder is made once with mkdtemp, which
// replaces XXXXXX in `pattern` in place; if that fails the result is empty and the next call tries
// again.
std::string download_folder() {
  Store& s = store();
  MutexLock lock(s.mutex);
  if (!s.settings.download_folder.empty()) {
    return s.settings.download_folder;
  }
  if (s.temporary_folder.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cef_sim_downloads_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      s.temporary_folder = pattern;
    }
  }
  return s.temporary_folder;
}

// `change` runs with the store's mutex held, so the edit is atomic against test control's reads.
void change_outcomes(const std::function<void(PageOutcomes&)>& change) {
  MutexLock lock(store().mutex);
  change(store().outcomes);
}

// Returns a copy taken under the lock, so the caller reads it without holding the mutex.
PageOutcomes page_outcomes() {
  MutexLock lock(store().mutex);
  return store().outcomes;
}

PageSettings page_settings() {
  MutexLock lock(store().mutex);
  return store().settings;
}

void change_page_settings(const std::function<void(PageSettings&)>& change) {
  MutexLock lock(store().mutex);
  change(store().settings);
}

// Drops all page-event state without calling any handler; also run as a shutdown step.
void release_page_events() {
  open_menus().clear();
  release_prompts();
  release_downloads();
  release_dev_tools_windows();
}

// Live state is released before the store is cleared. The folder path is taken out under the lock
// and removed after the lock is gone, so no file work happens while the mutex is held; removal
// errors are ignored.
void reset_page_events() {
  release_page_events();
  std::string folder;
  {
    MutexLock lock(store().mutex);
    store().outcomes = {};
    store().settings = {};
    store().next_prompt = 1;
    store().next_popup = 1;
    folder = std::exchange(store().temporary_folder, {});
  }
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

namespace {
// Registers release_page_events to run at the ReleasePageEvents shutdown step.
const ProcessStep release_page_events_step(ShutdownStep::ReleasePageEvents, &release_page_events);
} // namespace

} // namespace cef_engine
