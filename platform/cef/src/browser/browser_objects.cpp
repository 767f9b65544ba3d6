// Browsers, their hosts and frames as engine objects: payloads, method tables, the making of
// a browser's objects and the release of the engine's references on them. Browser and frame
// methods may come from any thread and post their navigation work to the UI thread; host
// methods run on the UI thread.
#include "browser/browser_objects.h"

#include "browser/browser_create.h"
#include "browser/close.h"
#include "browser/content_backend.h"
#include "browser/devtools.h"
#include "browser/navigation.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/posting.h"
#include "views/browser_hooks.h"
#include "views/browser_view.h"
#include "views/registry.h"

#include <win32_sim/control.h>

#include <algorithm>
#include <atomic>

namespace cef_engine {
namespace {

// Payload of a cef_browser_t. Its shared_ptr keeps the state alive as long as the engine object
// exists.
struct BrowserData : Payload {
  std::shared_ptr<BrowserState> state;
  explicit BrowserData(std::shared_ptr<BrowserState> s) : state(std::move(s)) {}
};
struct HostData : Payload {
  std::shared_ptr<BrowserState> state;
  explicit HostData(std::shared_ptr<BrowserState> s) : state(std::move(s)) {}
};
// A frame object's payload holds both its browser's state and its own FrameState, so frame methods
// reach the browser's mutex.
struct FrameData : Payload {
  std::shared_ptr<BrowserState> state;
  std::shared_ptr<FrameState> frame;
  FrameData(std::shared_ptr<BrowserState> s, std::shared_ptr<FrameState> f)
      : state(std::move(s)), frame(std::move(f)) {}
};

// ---- browser methods (any thread) ----

std::shared_ptr<BrowserState> browser_of(const void* self, std::string_view method) {
  // Entry is allowed from any thread. A failed entry gives null, which each browser method turns
  // into 0 or null.
  auto* data = enter<BrowserData>(self, method, ThreadRule::Any);
  return data ? data->state : nullptr;
}

cef_browser_host_t* browser_get_host(cef_browser_t* self) {
  auto b = browser_of(self, "get_host");
  if (!b) {
    return nullptr;
  }
  MutexLock lock(b->mutex);
  // Once the browser is Closed, get_host answers null. life is guarded, so it is read under the
  // lock.
  return b->life == Life::Closed ? nullptr : give_answer(b->host);
}
int browser_get_identifier(cef_browser_t* self) {
  auto b = browser_of(self, "get_identifier");
  return b ? b->id : 0;
}
int browser_is_popup(cef_browser_t* self) {
  auto b = browser_of(self, "is_popup");
  return b && b->popup;
}
int browser_is_valid(cef_browser_t* self) {
  auto b = browser_of(self, "is_valid");
  // A closing but not yet closed browser still counts as valid.
  return b && b->not_closed();
}
cef_frame_t* browser_get_main_frame(cef_browser_t* self) {
  auto b = browser_of(self, "get_main_frame");
  if (!b) {
    return nullptr;
  }
  MutexLock lock(b->mutex);
  return b->life == Life::Closed ? nullptr : give_answer(b->main_frame);
}

// Navigation within the history of committed main-frame URLs, done on the UI thread.
void post_history_step(const std::shared_ptr<BrowserState>& b, int step) {
  // The step is posted to the UI thread: 0 reloads, -1 goes back, 1 goes forward. An empty
  // history, a closed browser or an out-of-range target drops the step silently.
  post_ui([b, step] {
    std::string target;
    std::ptrdiff_t index = 0;
    {
      MutexLock lock(b->mutex);
      if (b->life == Life::Closed || b->history.empty()) {
        return;
      }
      // The size_t index is cast to signed first, so index 0 with step -1 gives -1 and is
      // rejected, instead of wrapping to a huge value.
      index = static_cast<std::ptrdiff_t>(b->history_index) + step;
      if (index < 0 || index >= static_cast<std::ptrdiff_t>(b->history.size())) {
        return;
      }
      target = to_utf8(b->history[static_cast<std::size_t>(index)]);
    }
    // navigate_frame runs after the lock is released, since the mutex is never held across a call
    // out. Reload keeps the history position (kHistoryKeep); back and forward pass the target
    // entry's index.
    navigate_frame(b->main_state, target, step == 0 ? TT_RELOAD : TT_EXPLICIT, false,
                   step == 0 ? kHistoryKeep : index);
  });
}

void browser_reload(cef_browser_t* self) {
  if (auto b = browser_of(self, "reload")) {
    post_history_step(b, 0);
  }
}
void browser_go_back(cef_browser_t* self) {
  if (auto b = browser_of(self, "go_back")) {
    post_history_step(b, -1);
  }
}
void browser_go_forward(cef_browser_t* self) {
  if (auto b = browser_of(self, "go_forward")) {
    post_history_step(b, 1);
  }
}
int browser_can_go_back(cef_browser_t* self) {
  auto b = browser_of(self, "can_go_back");
  if (!b) {
    return 0;
  }
  MutexLock lock(b->mutex);
  return b->life != Life::Closed && b->history_index > 0;
}
int browser_can_go_forward(cef_browser_t* self) {
  auto b = browser_of(self, "can_go_forward");
  if (!b) {
    return 0;
  }
  MutexLock lock(b->mutex);
  // With 3 entries, index 1 can go forward and index 2 cannot. An empty history gives 0 + 1 < 0,
  // which is false.
  return b->life != Life::Closed && b->history_index + 1 < b->history.size();
}

// The initializers are positional: the functions must stay in the same order as the fields of
// cef_browser_t after its base.
constexpr cef_browser_t kBrowserTable = {{},
                                         &browser_get_host,
                                         &browser_get_identifier,
                                         &browser_is_popup,
                                         &browser_is_valid,
                                         &browser_get_main_frame,
                                         &browser_reload,
                                         &browser_go_back,
                                         &browser_go_forward,
                                         &browser_can_go_back,
                                         &browser_can_go_forward};

// ---- host methods (UI) ----

std::shared_ptr<BrowserState> host_of(const void* self, std::string_view method,
                                      std::string arguments = {}) {
  // Host methods require the UI thread and, unlike browser_of, also answer null once the browser
  // is Closed. The arguments are passed on to enter.
  auto* data = enter<HostData>(self, method, ThreadRule::Ui, std::move(arguments));
  return data && data->state->not_closed() ? data->state : nullptr;
}

cef_window_handle_t host_get_window_handle(cef_browser_host_t* self) {
  auto b = host_of(self, "get_window_handle");
  if (!b) {
    return nullptr;
  }
  MutexLock lock(b->mutex);
  return b->host_window;
}

int host_try_close_browser(cef_browser_host_t* self) {
  // enter is called directly instead of host_of, so try_close_browser is reached even after the
  // browser has closed.
  auto* data = enter<HostData>(self, "try_close_browser", ThreadRule::Ui);
  return data == nullptr ? 0 : try_close_browser(data->state);
}

void host_print(cef_browser_host_t* self) {
  if (auto b = host_of(self, "print")) {
    {
      MutexLock lock(b->mutex);
      // The print count is raised under the lock. The backend is called only after the lock is
      // released.
      ++b->prints;
    }
    content_backend().print(b);
  }
}

void host_set_focus(cef_browser_host_t* self, int focus) {
  auto b = host_of(self, "set_focus", std::to_string(focus));
  if (!b) {
    return;
  }
  {
    MutexLock lock(b->mutex);
    // Any nonzero value means focus. The browser view is asked to take focus only when focus is
    // gained and the browser is in a view.
    b->focused = focus != 0;
  }
  content_backend().focus(b, focus != 0);
  if (focus != 0 && b->view) {
    focus_browser_view(b->view);
  }
}

void host_set_zoom_level(cef_browser_host_t* self, double zoom) {
  if (auto b = host_of(self, "set_zoom_level", std::to_string(zoom))) {
    {
      MutexLock lock(b->mutex);
      b->zoom = zoom;
    }
    content_backend().zoom(b, zoom);
  }
}

cef_registration_t*
host_add_dev_tools_message_observer(cef_browser_host_t* self,
                                    cef_dev_tools_message_observer_t* observer) {
  // When entry fails or the browser is closed, host_of gives null, and add_dev_tools_observer
  // receives it as is.
  return add_dev_tools_observer(host_of(self, "add_dev_tools_message_observer"), observer);
}

int host_execute_dev_tools_method(cef_browser_host_t* self, int id, const cef_string_t* method,
                                  cef_dictionary_value_t* params) {
  const char* fn = "execute_dev_tools_method";
  // The method name is read before entry so that it can appear in the entry's arguments. params is
  // taken whether or not entry succeeds.
  std::string name = read_utf8(method);
  auto b = host_of(self, fn, std::to_string(id) + " " + name);
  take_engine_argument(params, fn);
  return execute_dev_tools_method(b, id, name);
}

constexpr cef_browser_host_t kHostTable = {{},
                                           &host_get_window_handle,
                                           &host_try_close_browser,
                                           &host_print,
                                           &host_set_focus,
                                           &host_set_zoom_level,
                                           &host_add_dev_tools_message_observer,
                                           &host_execute_dev_tools_method};

// ---- frame methods (any thread) ----

FrameData* frame_of(const void* self, std::string_view method, std::string arguments = {}) {
  // Unlike host_of, there is no closed check here; each frame method decides for itself.
  return enter<FrameData>(self, method, ThreadRule::Any, std::move(arguments));
}

int frame_is_main(cef_frame_t* self) {
  FrameData* data = frame_of(self, "is_main");
  return data != nullptr && data->frame->main;
}

cef_string_userfree_t frame_get_url(cef_frame_t* self) {
  FrameData* data = frame_of(self, "get_url");
  if (data == nullptr) {
    return nullptr;
  }
  // A frame's URL is guarded by its browser's mutex. A frame marked url_absent answers null.
  MutexLock lock(data->state->mutex);
  return data->frame->url_absent ? nullptr : new_userfree(data->frame->url);
}

void frame_execute_java_script(cef_frame_t* self, const cef_string_t* code, const cef_string_t* url,
                               int line) {
  // Both strings are read before entry so that they appear in the entry's arguments. The script
  // runs only while the browser is not closed, and the backend is told the calling thread's name.
  std::string code_text = read_utf8(code);
  std::string url_text = read_utf8(url);
  FrameData* data = frame_of(self, "execute_java_script",
                             code_text + " @ " + url_text + ":" + std::to_string(line));
  if (data != nullptr && data->state->not_closed()) {
    log_event("script", {{"browser", data->state->id},
                         {"main_frame", data->frame->main},
                         {"code", code_text},
                         {"url", url_text},
                         {"line", line}});
    content_backend().run_script(data->frame, code_text, url_text, line, thread_name());
  }
}

void frame_load_url(cef_frame_t* self, const cef_string_t* url) {
  std::string target = read_utf8(url);
  FrameData* data = frame_of(self, "load_url", target);
  if (data != nullptr) {
    // No closed or detached check happens here; the frame goes to post_navigation as is.
    post_navigation(data->frame, target, TT_EXPLICIT, false);
  }
}

constexpr cef_frame_t kFrameTable = {
    {}, &frame_is_main, &frame_get_url, &frame_execute_java_script, &frame_load_url};

// Atomic pre-increment, so ids start at 1, are never 0, and are unique across threads.
std::uint64_t next_frame_id() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

} // namespace

// The objects are made with Owner::Engine. The main FrameState links back to the browser weakly
// and to its own object through self. The keep_ fields then adopt the engine's reference on each
// object.
std::shared_ptr<BrowserState> new_browser(BrowserParams params) {
  auto b = std::make_shared<BrowserState>();
  b->id = next_browser_id();
  b->popup = params.popup;
  b->runtime_style = params.runtime_style;
  b->client = std::move(params.client);
  b->extra_info = std::move(params.extra_info);
  b->context = std::move(params.context);
  b->settings = std::move(params.settings);
  b->browser = make_object("cef_browser_t", kBrowserTable, BrowserData(b), Owner::Engine);
  b->host = make_object("cef_browser_host_t", kHostTable, HostData(b), Owner::Engine);
  b->main_state = std::make_shared<FrameState>();
  b->main_state->id = next_frame_id();
  b->main_state->browser = b;
  b->main_state->main = true;
  b->main_frame =
      make_object("cef_frame_t", kFrameTable, FrameData(b, b->main_state), Owner::Engine);
  b->main_state->self = b->main_frame;
  b->keep_browser = Kept<cef_browser_t>::adopt(b->browser);
  b->keep_host = Kept<cef_browser_host_t>::adopt(b->host);
  b->keep_frame = Kept<cef_frame_t>::adopt(b->main_frame);
  return b;
}

// child_frames and keep_child_frames grow together, so a frame and its reference share one index.
// remove_child_frame relies on this.
std::shared_ptr<FrameState> new_child_frame(const std::shared_ptr<BrowserState>& b) {
  auto frame = std::make_shared<FrameState>();
  frame->id = next_frame_id();
  frame->browser = b;
  frame->self = make_object("cef_frame_t", kFrameTable, FrameData(b, frame), Owner::Engine);
  b->child_frames.push_back(frame);
  b->keep_child_frames.push_back(Kept<cef_frame_t>::adopt(frame->self));
  return frame;
}

namespace {

void mark_detached(BrowserState& b, const std::shared_ptr<FrameState>& child) {
  child->detached = true;
  child->loading = false;
  {
    MutexLock lock(b.mutex);
    // This raises the navigation count, under the mutex as FrameState requires.
    ++child->navigation; // answers for its last navigation are dropped
  }
  // The backend is told only after the lock is released.
  content_backend().frame_detached(child);
}

} // namespace

void remove_child_frames(BrowserState& b) {
  // Both lists are moved out first, so the browser's lists are already empty while the backend is
  // told. keep holds the frame references until this function returns, so each frame object stays
  // valid during frame_detached.
  std::vector<std::shared_ptr<FrameState>> children = std::move(b.child_frames);
  std::vector<Kept<cef_frame_t>> keep = std::move(b.keep_child_frames);
  for (const auto& child : children) {
    mark_detached(b, child);
  }
}

bool remove_child_frame(BrowserState& b, const std::shared_ptr<FrameState>& child) {
  auto it = std::find(b.child_frames.begin(), b.child_frames.end(), child);
  if (it == b.child_frames.end()) {
    return false;
  }
  // The same index is erased from both parallel lists. For example, the child at position 2 loses
  // child_frames[2] and keep_child_frames[2].
  auto index = it - b.child_frames.begin();
  b.child_frames.erase(it);
  // The reference is moved into a local, so the frame object outlives mark_detached and is
  // released at return.
  Kept<cef_frame_t> keep = std::move(b.keep_child_frames[static_cast<std::size_t>(index)]);
  b.keep_child_frames.erase(b.keep_child_frames.begin() + index);
  mark_detached(b, child);
  return true;
}

std::shared_ptr<FrameState> frame_state(cef_frame_t* frame) {
  // The result is null when the object carries no FrameData payload.
  auto* data = payload_if<FrameData>(frame);
  return data ? data->frame : nullptr;
}

void release_browser_objects(const std::shared_ptr<BrowserState>& browser) {
  BrowserState& b = *browser;
  // The backend is detached and the DevTools observers are dropped before any reference is
  // released.
  content_backend().detach(browser);
  drop_dev_tools_observers(b);
  b.client.reset();
  b.context.reset();
  b.extra_info.reset();
  b.view.reset();
  b.keep_view.reset();
  b.child_frames.clear();
  std::vector<Kept<cef_frame_t>> children = std::move(b.keep_child_frames);
  // Child frame references are released here. At return the locals are destroyed in reverse order
  // of declaration: first the browser reference, then the host's, then the main frame's.
  children.clear();
  Kept<cef_frame_t> frame = std::move(b.keep_frame);
  Kept<cef_browser_host_t> host_object = std::move(b.keep_host);
  Kept<cef_browser_t> browser_object = std::move(b.keep_browser);
}

void set_host_bounds(BrowserState& b, RECT pixels, bool visible) {
  HWND host = nullptr;
  {
    MutexLock lock(b.mutex);
    // The handle is read under the lock; the window calls and the backend call happen outside it.
    host = b.host_window;
  }
  if (host != nullptr) {
    win32_sim::set_window_rect(host, pixels);
    win32_sim::set_visible(host, visible);
  }
  // The backend hears about the geometry only while the main frame's weak link to the browser
  // still locks.
  if (BrowserRef self = b.main_state->browser.lock()) {
    HostGeometry geometry;
    geometry.x = static_cast<int>(pixels.left);
    geometry.y = static_cast<int>(pixels.top);
    // The rectangle becomes origin and size. RECT {10, 20, 310, 220} gives x 10, y 20, width 300,
    // height 200.
    geometry.width = static_cast<int>(pixels.right - pixels.left);
    geometry.height = static_cast<int>(pixels.bottom - pixels.top);
    geometry.visible = visible;
    content_backend().host_geometry(self, geometry);
  }
}

std::shared_ptr<BrowserState> browser_state(cef_browser_t* browser) {
  auto* data = payload_if<BrowserData>(browser);
  return data ? data->state : nullptr;
}

std::shared_ptr<WindowState> window_of(const BrowserState& browser) {
  // The result is null when the browser has no view or the view's window is gone.
  return browser.view ? browser.view->window.lock() : nullptr;
}

namespace {

cef_browser_t* browser_object_unless_closed(BrowserState& b) {
  MutexLock lock(b.mutex);
  return b.life == Life::Closed ? nullptr : give_answer(b.browser);
}

bool browser_has_closed(BrowserState& b) {
  MutexLock lock(b.mutex);
  return !b.not_closed();
}

// The comma expression lets the hooks be installed during static initialization of this file. The
// bool records only that this ran.
const bool installed =
    (install_browser_hooks({&create_view_browser, &set_host_bounds, &browser_object_unless_closed,
                            &browser_has_closed, &close_window}),
     true);

} // namespace

} // namespace cef_engine
