// Browsers, their hosts and main frames: creation, methods and the close sequence. Creation and
// closing run on the UI thread; browser and frame methods may come from any thread and post
// their navigation work to the UI thread.
#include "client_handlers.h"
#include "content/content_backend.h"
#include "control_state.h"
#include "devtools.h"
#include "display.h"
#include "engine.h"
#include "engine_strings.h"
#include "event_log.h"
#include "geometry.h"
#include "navigation.h"
#include "page_events.h"
#include "posting.h"
#include "resource_pipeline.h"
#include "views_model.h"

#include <win32_sim/control.h>

namespace cef_engine {
namespace {

// Payload on each cef_browser_t; it holds the shared state, so browser_of and browser_state map
// any browser object back to its BrowserState.
struct BrowserData : Payload {
  std::shared_ptr<BrowserState> state;
  explicit BrowserData(std::shared_ptr<BrowserState> s) : state(std::move(s)) {}
};
// Payload on each cef_browser_host_t; host_of and host_try_close_browser reach the shared state
// through it.
struct HostData : Payload {
  std::shared_ptr<BrowserState> state;
  explicit HostData(std::shared_ptr<BrowserState> s) : state(std::move(s)) {}
};
// Payload on every frame object, main or child. It keeps both the browser's state, whose mutex
// guards the frame's URL, and the frame's own state.
struct FrameData : Payload {
  std::shared_ptr<BrowserState> state;
  std::shared_ptr<FrameState> frame;
  FrameData(std::shared_ptr<BrowserState> s, std::shared_ptr<FrameState> f)
      : state(std::move(s)), frame(std::move(f)) {}
};

// Closing still counts as open here, so is_valid answers 1 and host_of accepts calls until
// run_close_steps sets Closed.
bool is_open(const BrowserState& b) {
  std::lock_guard lock(b.mutex);
  return b.life != Life::Closed;
}

// Logs the creation first, then calls the life span handler's on_after_created with the browser
// object.
void on_after_created(const BrowserState& b) {
  log_event("browser_created", {{"browser", b.id}, {"popup", b.popup}});
  with_handler(b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
               [&](cef_life_span_handler_t* h) {
                 call_slot(h, &cef_life_span_handler_t::on_after_created, "on_after_created", {},
                           give(b.browser));
               });
}

// Null settings give the default copy: size 0 and every field zero or empty. A size of 0 records a
// note but still copies every field. Any other size that differs from
// sizeof(cef_browser_settings_t) records a finding, and the copy then holds only that size.
cef_sim::BrowserSettingsCopy copy_settings(const cef_browser_settings_t* settings, const char* fn) {
  cef_sim::BrowserSettingsCopy copy;
  if (settings == nullptr) {
    return copy;
  }
  copy.size = settings->size;
  if (settings->size == 0) {
    record(Note::RecordSizeZero, fn, "cef_browser_settings_t", "size 0");
  } else if (settings->size != sizeof(cef_browser_settings_t)) {
    record(Finding::BadRecordSize, fn, "cef_browser_settings_t",
           "size " + std::to_string(settings->size) + ", expected " +
               std::to_string(sizeof(cef_browser_settings_t)));
    return copy;
  }
  copy.windowless_frame_rate = settings->windowless_frame_rate;
  copy.default_encoding = read_utf8(&settings->default_encoding);
  copy.javascript = settings->javascript;
  copy.javascript_close_windows = settings->javascript_close_windows;
  copy.javascript_access_clipboard = settings->javascript_access_clipboard;
  copy.background_color = settings->background_color;
  return copy;
}

// A null argument, or one take_over_argument refuses, yields an empty Kept. The create functions
// call this before their entry checks, so an argument passed to a rejected call is still taken
// over and released along with params.
template <class T> Kept<T> take_engine_argument(T* object, const char* fn) {
  if (object != nullptr && take_over_argument(object, fn)) {
    return Kept<T>::adopt(object);
  }
  return {};
}

// Declared ahead because make_host_record's destroy hook refers to it.
void host_destroyed(HWND hwnd);

// Host records handle no messages of their own; every message goes to DefWindowProcW.
LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A host record; its destruction by anyone starts the browser's close (posted).
HWND make_host_record(HWND parent, DWORD style, DWORD ex_style, RECT rect) {
  win32_sim::WindowSpec spec;
  spec.parent = parent;
  spec.style = style;
  spec.ex_style = ex_style;
  spec.rect = rect;
  spec.procedure = &host_procedure;
  spec.kind = "browser-host";
  // The hook captures only the handle and posts the lookup. By the time host_destroyed runs, a
  // browser that destroyed its own host has already cleared host_window and become Closed, so
  // find_by_host skips it.
  spec.on_destroy = [](HWND gone) { post_ui([gone] { host_destroyed(gone); }); };
  return win32_sim::create_window(spec);
}

// ---- the close sequence ----

void run_close_steps(const std::shared_ptr<BrowserState>& b);

// Step 2 of the close: requests in flight cancelled on the I/O thread, then the rest.
void cancel_then_close(const std::shared_ptr<BrowserState>& b) {
  // run_close_steps is the continuation given to cancel_browser_requests, so step 3 starts only
  // after the I/O thread's cancel pass.
  cancel_browser_requests(b, [b] { run_close_steps(b); });
}

// The early return makes a second run for the same browser do nothing. The rest keeps its order:
// page events end, then on_before_close, then the view delegate's on_browser_destroyed. After that
// the host record and references go, and last the engine-owned window closes.
void run_close_steps(const std::shared_ptr<BrowserState>& b) {
  {
    std::lock_guard lock(b->mutex);
    if (b->life == Life::Closed) {
      return;
    }
  }
  end_page_events(b); // the rest of step 2: prompts dismissed, downloads cancelled
  // Taken before release_browser_objects resets the browser's members.
  std::shared_ptr<WindowState> own_window = window_of(*b);
  // Step 3: the runtime hears of the close.
  with_handler(*b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
               [&](cef_life_span_handler_t* h) {
                 call_slot(h, &cef_life_span_handler_t::on_before_close, "on_before_close", {},
                           give(b->browser));
               });
  if (b->view && b->view->delegate) {
    call_slot(b->view->delegate.get(), &cef_browser_view_delegate_t::on_browser_destroyed,
              "on_browser_destroyed", {}, give(b->view->self), give(b->browser));
  }
  // Step 4: the host record and every reference the browser holds.
  HWND host = nullptr;
  {
    std::lock_guard lock(b->mutex);
    // Setting Closed and clearing host_window under the lock, before DestroyWindow, means
    // host_destroyed's lookup for this handle finds no open browser.
    b->life = Life::Closed;
    host = std::exchange(b->host_window, nullptr);
  }
  if (host != nullptr) {
    DestroyWindow(host);
  }
  // Runs after the callbacks, so on_before_close and on_browser_destroyed still see a browser
  // whose objects are all held.
  release_browser_objects(b);
  log_event("browser_closed", {{"browser", b->id}});
  browser_closed(b);
  // Only a window the engine created for this browser is closed here; a window the client made
  // stays open.
  if (own_window && own_window->engine_owned) {
    close_window(own_window);
  }
}

// Linear scan of every registered browser. A Closed browser never matches, and neither does one
// whose host_window was already cleared.
std::shared_ptr<BrowserState> find_by_host(HWND hwnd) {
  for (const auto& b : all_browsers()) {
    std::lock_guard lock(b->mutex);
    if (b->host_window == hwnd && b->life != Life::Closed) {
      return b;
    }
  }
  return nullptr;
}

// Runs as a posted task after any destruction of a host record.
void host_destroyed(HWND hwnd) {
  std::shared_ptr<BrowserState> b = find_by_host(hwnd);
  if (!b) {
    return; // the engine destroyed it itself, or its browser has closed
  }
  bool open = false;
  {
    std::lock_guard lock(b->mutex);
    b->host_window = nullptr;
    open = b->life == Life::Open;
  }
  // An Open browser starts the whole close. A Closing browser continues only when it was parked by
  // a do_close answer of 1. Otherwise the close already under way later finds host_window null and
  // skips DestroyWindow.
  if (open) {
    start_browser_close(b);
  } else if (b->waiting_for_host) {
    b->waiting_for_host = false;
    post_ui([b] { cancel_then_close(b); });
  }
}

// Marks an open browser closing; false when it was not open.
bool mark_closing(BrowserState& b) {
  std::lock_guard lock(b.mutex);
  if (b.life != Life::Open) {
    return false;
  }
  b.life = Life::Closing;
  return true;
}

// ---- browser methods (any thread) ----

std::shared_ptr<BrowserState> browser_of(const void* self, std::string_view method) {
  auto* data = enter<BrowserData>(self, method, ThreadRule::Any);
  return data ? data->state : nullptr;
}

// Null once the browser is Closed; during Closing the host object is still answered.
cef_browser_host_t* browser_get_host(cef_browser_t* self) {
  auto b = browser_of(self, "get_host");
  if (!b) {
    return nullptr;
  }
  std::lock_guard lock(b->mutex);
  return b->life == Life::Closed ? nullptr : give_answer(b->host);
}
// The id stays readable after close, since it comes from the payload's state with no life check.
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
  return b && is_open(*b);
}
// Null once the browser is Closed; during Closing the main frame is still answered.
cef_frame_t* browser_get_main_frame(cef_browser_t* self) {
  auto b = browser_of(self, "get_main_frame");
  if (!b) {
    return nullptr;
  }
  std::lock_guard lock(b->mutex);
  return b->life == Life::Closed ? nullptr : give_answer(b->main_frame);
}

// Navigation within the history of committed main-frame URLs, done on the UI thread.
void post_history_step(const std::shared_ptr<BrowserState>& b, int step) {
  post_ui([b, step] {
    std::string target;
    std::ptrdiff_t index = 0;
    {
      std::lock_guard lock(b->mutex);
      if (b->life == Life::Closed || b->history.empty()) {
        return;
      }
      index = static_cast<std::ptrdiff_t>(b->history_index) + step;
      if (index < 0 || index >= static_cast<std::ptrdiff_t>(b->history.size())) {
        return;
      }
      // The target is copied under the lock; navigate_frame is called after the lock is released.
      target = to_utf8(b->history[static_cast<std::size_t>(index)]);
    }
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
// False on the first entry, on an empty history and after close.
int browser_can_go_back(cef_browser_t* self) {
  auto b = browser_of(self, "can_go_back");
  if (!b) {
    return 0;
  }
  std::lock_guard lock(b->mutex);
  return b->life != Life::Closed && b->history_index > 0;
}
// For example, with three entries and history_index 2, 3 < 3 fails, so it answers 0.
int browser_can_go_forward(cef_browser_t* self) {
  auto b = browser_of(self, "can_go_forward");
  if (!b) {
    return 0;
  }
  std::lock_guard lock(b->mutex);
  return b->life != Life::Closed && b->history_index + 1 < b->history.size();
}

// Positional aggregate: the function pointers must follow the order of cef_browser_t's members
// after the base. One constant table serves every browser object.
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
  auto* data = enter<HostData>(self, method, ThreadRule::Ui, std::move(arguments));
  return data && is_open(*data->state) ? data->state : nullptr;
}

// This can be null while the browser is still Closing, once host_destroyed has cleared the handle.
cef_window_handle_t host_get_window_handle(cef_browser_host_t* self) {
  auto b = host_of(self, "get_window_handle");
  if (!b) {
    return nullptr;
  }
  std::lock_guard lock(b->mutex);
  return b->host_window;
}

// Uses enter directly rather than host_of, so a Closed or Closing browser answers 1 instead of 0.
int host_try_close_browser(cef_browser_host_t* self) {
  auto* data = enter<HostData>(self, "try_close_browser", ThreadRule::Ui);
  if (data == nullptr) {
    return 0;
  }
  std::shared_ptr<BrowserState> b = data->state;
  bool unload = false;
  {
    std::lock_guard lock(b->mutex);
    if (b->life != Life::Open) {
      return 1;
    }
    // The pending flag is consumed here, so the next call after the handler has run closes
    // straight away.
    unload = std::exchange(b->unload_pending, false);
  }
  if (!unload) {
    start_browser_close(b);
    return 1;
  }
  // The page's unload handler runs first; then a Views window is asked again.
  post_ui([b] {
    log_call("unload handler", std::to_string(b->id));
    if (!is_open(*b)) {
      return;
    }
    // A browser shown in a Views window closes through its window when that window is still Open.
    // Otherwise the browser's own close starts.
    if (std::shared_ptr<WindowState> w = window_of(*b)) {
      if (w->life == Life::Open) {
        close_window(w);
      }
      return;
    }
    start_browser_close(b);
  });
  return 0;
}

// Printing only counts calls; browsers() reports the count.
void host_print(cef_browser_host_t* self) {
  if (auto b = host_of(self, "print")) {
    std::lock_guard lock(b->mutex);
    ++b->prints;
  }
}

// The flag follows every call. Only a nonzero focus also moves Views focus to the browser's view.
void host_set_focus(cef_browser_host_t* self, int focus) {
  auto b = host_of(self, "set_focus", std::to_string(focus));
  if (!b) {
    return;
  }
  {
    std::lock_guard lock(b->mutex);
    b->focused = focus != 0;
  }
  if (focus != 0 && b->view) {
    focus_browser_view(b->view);
  }
}

void host_set_zoom_level(cef_browser_host_t* self, double zoom) {
  if (auto b = host_of(self, "set_zoom_level", std::to_string(zoom))) {
    std::lock_guard lock(b->mutex);
    b->zoom = zoom;
  }
}

cef_registration_t*
host_add_dev_tools_message_observer(cef_browser_host_t* self,
                                    cef_dev_tools_message_observer_t* observer) {
  // host_of may give null; add_dev_tools_observer receives that null.
  return add_dev_tools_observer(host_of(self, "add_dev_tools_message_observer"), observer);
}

// The method name is read and params taken over before host_of. The call's log then holds the
// arguments, and params is handled even when the host is rejected.
int host_execute_dev_tools_method(cef_browser_host_t* self, int id, const cef_string_t* method,
                                  cef_dictionary_value_t* params) {
  const char* fn = "execute_dev_tools_method";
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
  return enter<FrameData>(self, method, ThreadRule::Any, std::move(arguments));
}

int frame_is_main(cef_frame_t* self) {
  FrameData* data = frame_of(self, "is_main");
  return data != nullptr && data->frame->main;
}

// A frame marked url_absent (a standalone browser made without a URL) answers null; any other
// frame answers a new userfree copy.
cef_string_userfree_t frame_get_url(cef_frame_t* self) {
  FrameData* data = frame_of(self, "get_url");
  if (data == nullptr) {
    return nullptr;
  }
  std::lock_guard lock(data->state->mutex);
  return data->frame->url_absent ? nullptr : new_userfree(data->frame->url);
}

// The strings are read before entry so they appear in the call's log. The script runs on the
// calling thread, which is named to the backend, and only while the browser is not Closed.
void frame_execute_java_script(cef_frame_t* self, const cef_string_t* code, const cef_string_t* url,
                               int line) {
  std::string code_text = read_utf8(code);
  std::string url_text = read_utf8(url);
  FrameData* data = frame_of(self, "execute_java_script",
                             code_text + " @ " + url_text + ":" + std::to_string(line));
  if (data != nullptr && is_open(*data->state)) {
    log_event("script", {{"browser", data->state->id},
                         {"main_frame", data->frame->main},
                         {"code", code_text},
                         {"url", url_text},
                         {"line", line}});
    content_backend().run_script(data->frame, code_text, url_text, line, thread_name());
  }
}

// The navigation is posted even for a closed browser; post_navigation sees the frame state as it
// is then.
void frame_load_url(cef_frame_t* self, const cef_string_t* url) {
  std::string target = read_utf8(url);
  FrameData* data = frame_of(self, "load_url", target);
  if (data != nullptr) {
    post_navigation(data->frame, target, TT_EXPLICIT, false);
  }
}

// One table serves the main frame and every child frame.
constexpr cef_frame_t kFrameTable = {
    {}, &frame_is_main, &frame_get_url, &frame_execute_java_script, &frame_load_url};

// The engine objects of a new browser; the state keeps one internal reference on each.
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

// Accepts 0 through 2. Any other value, such as 3 or -1, records a finding and becomes 0.
int checked_runtime_style(int style, const char* fn) {
  if (style < 0 || style > 2) {
    record(Finding::BadArgument, fn, "", "runtime style " + std::to_string(style));
    return 0;
  }
  return style;
}

} // namespace

// The state keeps the child frame and a reference on its object until release_browser_objects
// clears both.
std::shared_ptr<FrameState> new_child_frame(const std::shared_ptr<BrowserState>& b) {
  auto frame = std::make_shared<FrameState>();
  frame->browser = b;
  frame->self = make_object("cef_frame_t", kFrameTable, FrameData(b, frame), Owner::Engine);
  b->child_frames.push_back(frame);
  b->keep_child_frames.push_back(Kept<cef_frame_t>::adopt(frame->self));
  return frame;
}

// Null for null or for any object that does not carry a FrameData payload.
std::shared_ptr<FrameState> frame_state(cef_frame_t* frame) {
  auto* data = payload_if<FrameData>(frame);
  return data ? data->frame : nullptr;
}

// The child frames' references drop first. The main frame, host and browser references are moved
// into locals, so they drop at return in reverse order of declaration: browser, then host, then
// main frame. Every other member has been reset by then.
void release_browser_objects(const std::shared_ptr<BrowserState>& browser) {
  BrowserState& b = *browser;
  content_backend().detach(browser);
  drop_dev_tools_observers(b);
  b.client.reset();
  b.context.reset();
  b.extra_info.reset();
  b.view.reset();
  b.keep_view.reset();
  b.child_frames.clear();
  std::vector<Kept<cef_frame_t>> children = std::move(b.keep_child_frames);
  children.clear();
  Kept<cef_frame_t> frame = std::move(b.keep_frame);
  Kept<cef_browser_host_t> host_object = std::move(b.keep_host);
  Kept<cef_browser_t> browser_object = std::move(b.keep_browser);
}

// The handle is read under the lock, but the Win32 calls are made outside it. A browser whose host
// is gone is left alone.
void set_host_bounds(BrowserState& b, RECT pixels, bool visible) {
  HWND host = nullptr;
  {
    std::lock_guard lock(b.mutex);
    host = b.host_window;
  }
  if (host != nullptr) {
    win32_sim::set_window_rect(host, pixels);
    win32_sim::set_visible(host, visible);
  }
}

// Only the caller that moves the browser from Open to Closing posts the cancel pass; later calls
// do nothing.
void start_browser_close(const std::shared_ptr<BrowserState>& b) {
  if (mark_closing(*b)) {
    post_ui([b] { cancel_then_close(b); });
  }
}

// The URL is moved out before params is moved into new_browser, so it can drive the initial
// navigation.
void create_view_browser(const std::shared_ptr<BrowserViewState>& view, WindowState& window) {
  std::u16string url = std::move(view->params.url);
  std::shared_ptr<BrowserState> b = new_browser(std::move(view->params));
  double scale = 1.0;
  if (auto snapshot = win32_sim::window(window.hwnd)) {
    // DIP bounds become pixels at the window's DPI; a DPI of 144 gives a scale of 1.5. Without a
    // snapshot the scale stays 1.
    scale = snapshot->dpi / 96.0;
  }
  b->host_window = make_host_record(window.hwnd, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                    pixel_rect(view->bounds, scale));
  win32_sim::set_visible(b->host_window, view->visible);
  b->view = view;
  b->keep_view = Kept<cef_browser_view_t>::add(view->self);
  view->browser = b;
  // Registration comes before both created callbacks, so a browser used inside them is already in
  // the list. The navigation is posted after the callbacks.
  register_browser(b);
  if (view->delegate) {
    call_slot(view->delegate.get(), &cef_browser_view_delegate_t::on_browser_created,
              "on_browser_created", {}, give(view->self), give(b->browser));
  }
  on_after_created(*b);
  post_initial_navigation(b, std::move(url));
}

// The bounds are scaled by the primary display. The host is shown only when the style has
// WS_VISIBLE. native_top_level makes a user close ask do_close.
std::shared_ptr<BrowserState> create_native_popup(const cef_window_info_t& info,
                                                  BrowserParams params) {
  double scale = display_scale(primary_display());
  HWND host = make_host_record(nullptr, info.style, info.ex_style, pixel_rect(info.bounds, scale));
  win32_sim::set_visible(host, (info.style & WS_VISIBLE) != 0);
  std::u16string url = params.url;
  std::shared_ptr<BrowserState> b = new_browser(std::move(params));
  b->native_top_level = true;
  b->host_window = host;
  register_browser(b);
  on_after_created(*b);
  post_initial_navigation(b, std::move(url));
  return b;
}

// Builds a browser with no host record and no initial navigation. An id of 0 keeps the generated
// one. host false drops the host object and the state's reference to it.
std::shared_ptr<BrowserState> create_standalone_browser(BrowserParams params, int id, bool host,
                                                        std::optional<std::string> url) {
  std::shared_ptr<BrowserState> b = new_browser(std::move(params));
  if (id != 0) {
    b->id = id;
  }
  b->standalone = true;
  b->renderer_live = true;
  if (!host) {
    b->host = nullptr;
    b->keep_host.reset();
  }
  {
    std::lock_guard lock(b->mutex);
    // With no URL the main frame answers null to get_url. With one, history starts as that single
    // URL.
    b->main_state->url_absent = !url.has_value();
    if (url) {
      b->main_state->url = to_utf16(*url);
      b->url = b->main_state->url;
      b->history = {b->url};
    }
  }
  register_browser(b);
  content_backend().attach(b);
  return b;
}

// Only a standalone browser that is not yet Closed is affected. It closes without any handler
// callbacks, then its references are released.
void end_standalone_browser(const std::shared_ptr<BrowserState>& b) {
  {
    std::lock_guard lock(b->mutex);
    if (!b->standalone || b->life == Life::Closed) {
      return;
    }
    b->life = Life::Closed;
  }
  release_browser_objects(b);
}

// A bad argument is recorded on the caller's thread; the close itself is posted.
void user_close_native_window(cef_browser_t* browser) {
  std::shared_ptr<BrowserState> b = browser_state(browser);
  log_call("cef_sim::user_close_browser_window");
  if (!b) {
    record(Finding::BadArgument, "user_close_browser_window", "cef_browser_t", "not a browser");
    return;
  }
  post_ui([b] {
    // A browser already Closing or Closed ignores the user's close.
    if (!mark_closing(*b)) {
      return;
    }
    log_event("user", {{"action", "user_close_browser_window"}, {"browser", b->id}});
    int keep_waiting = 0;
    // Only a native top-level browser asks do_close. A browser without a life span handler keeps
    // keep_waiting at 0 and closes at once.
    if (b->native_top_level) {
      with_handler(*b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
                   [&](cef_life_span_handler_t* h) {
                     keep_waiting = call_slot(h, &cef_life_span_handler_t::do_close, "do_close", {},
                                              give(b->browser));
                   });
    }
    // An answer of 1 parks the close; host_destroyed resumes it when the host record is destroyed.
    if (keep_waiting == 1) {
      b->waiting_for_host = true;
      return;
    }
    cancel_then_close(b);
  });
}

// Null for null or for any object without a BrowserData payload.
std::shared_ptr<BrowserState> browser_state(cef_browser_t* browser) {
  auto* data = payload_if<BrowserData>(browser);
  return data ? data->state : nullptr;
}

// An object that is not a browser is ignored without a finding.
void set_unload_pending(cef_browser_t* browser, bool pending) {
  if (std::shared_ptr<BrowserState> b = browser_state(browser)) {
    std::lock_guard lock(b->mutex);
    b->unload_pending = pending;
  }
}

// id, popup, runtime style, settings and view are read before the lock; life, host and the mutable
// fields are read under it. A host without a snapshot reports host_visible false. After close the
// context has been reset, so own_request_context reads false.
std::vector<cef_sim::BrowserInfo> browser_infos() {
  std::vector<cef_sim::BrowserInfo> infos;
  for (const auto& b : all_browsers()) {
    cef_sim::BrowserInfo info;
    info.id = b->id;
    info.popup = b->popup;
    info.runtime_style = b->runtime_style;
    info.settings = b->settings;
    info.in_view = b->view != nullptr;
    std::lock_guard lock(b->mutex);
    info.valid = b->life != Life::Closed;
    info.closing = b->life == Life::Closing;
    info.host = b->host_window;
    if (auto snapshot = info.host ? win32_sim::window(info.host) : std::nullopt) {
      info.host_visible = (snapshot->style & WS_VISIBLE) != 0;
    }
    info.own_request_context = static_cast<bool>(b->context);
    info.zoom = b->zoom;
    info.focused = b->focused;
    info.prints = b->prints;
    for (const auto& url : b->history) {
      info.history.push_back(to_utf8(url));
    }
    info.url = to_utf8(b->url);
    infos.push_back(std::move(info));
  }
  return infos;
}

} // namespace cef_engine

using namespace cef_engine;

extern "C" {

cef_window_t* cef_window_create_top_level(cef_window_delegate_t* delegate) {
  return create_top_level_window(delegate);
}

// Every argument is taken over before any check, so each is handled even when the call is
// rejected. The checks run in order: UI entry, null client, then an injected failure from
// fail_browser_view_create.
cef_browser_view_t* cef_browser_view_create(cef_client_t* client, const cef_string_t* url,
                                            const cef_browser_settings_t* settings,
                                            cef_dictionary_value_t* extra_info,
                                            cef_request_context_t* request_context,
                                            cef_browser_view_delegate_t* delegate) {
  const char* fn = "cef_browser_view_create";
  bool entered = enter_ui_function(fn);
  BrowserParams params;
  params.client = Held<cef_client_t>::take_over(client, fn);
  params.extra_info = take_engine_argument(extra_info, fn);
  params.context = take_engine_argument(request_context, fn);
  Held<cef_browser_view_delegate_t> held =
      Held<cef_browser_view_delegate_t>::take_over(delegate, fn);
  if (!entered) {
    return nullptr;
  }
  if (client == nullptr) {
    record(Finding::BadArgument, fn, "", "null client");
    return nullptr;
  }
  if (consume(Injection::BrowserViewCreate)) {
    return nullptr;
  }
  params.url = read_string(url);
  params.settings = copy_settings(settings, fn);
  // The runtime style is asked of the delegate only when one was given, and it is range-checked
  // like any other value.
  if (held) {
    int style = static_cast<int>(call_slot(held.get(),
                                           &cef_browser_view_delegate_t::get_browser_runtime_style,
                                           "get_browser_runtime_style", {}));
    params.runtime_style = checked_runtime_style(style, fn);
  }
  return create_browser_view(std::move(params), std::move(held));
}

// Arguments are taken over before the checks, as in cef_browser_view_create.
cef_browser_t* cef_browser_host_create_browser_sync(const cef_window_info_t* info,
                                                    cef_client_t* client, const cef_string_t* url,
                                                    const cef_browser_settings_t* settings,
                                                    cef_dictionary_value_t* extra_info,
                                                    cef_request_context_t* request_context) {
  const char* fn = "cef_browser_host_create_browser_sync";
  bool entered = enter_ui_function(fn);
  BrowserParams params;
  params.client = Held<cef_client_t>::take_over(client, fn);
  params.extra_info = take_engine_argument(extra_info, fn);
  params.context = take_engine_argument(request_context, fn);
  if (!entered) {
    return nullptr;
  }
  if (info == nullptr || client == nullptr) {
    record(Finding::BadArgument, fn, "", info ? "null client" : "null window info");
    return nullptr;
  }
  // A size of 0 is only noted. Any other mismatch with sizeof(cef_window_info_t) rejects the call
  // before the injected-failure check is consumed.
  if (info->size == 0) {
    record(Note::RecordSizeZero, fn, "cef_window_info_t", "size 0");
  } else if (info->size != sizeof(cef_window_info_t)) {
    record(Finding::BadRecordSize, fn, "cef_window_info_t",
           "size " + std::to_string(info->size) + ", expected " +
               std::to_string(sizeof(cef_window_info_t)));
    return nullptr;
  }
  if (consume(Injection::BrowserCreate)) {
    return nullptr;
  }
  params.url = read_string(url);
  params.settings = copy_settings(settings, fn);
  params.runtime_style = checked_runtime_style(static_cast<int>(info->runtime_style), fn);
  HWND host = nullptr;
  bool top_level = info->parent_window == nullptr;
  if (!top_level) {
    // A child host takes the bounds as pixels, unscaled. For example, x 10, y 20, width 300 and
    // height 200 give RECT{10, 20, 310, 220}. Its visibility is left to the style.
    const cef_rect_t& r = info->bounds;
    host = make_host_record(info->parent_window, info->style, info->ex_style,
                            RECT{r.x, r.y, r.x + r.width, r.y + r.height});
    // Only a child host is checked for failure; a null result means the parent handle names no
    // window.
    if (host == nullptr) {
      record(Finding::BadArgument, fn, "cef_window_info_t", "parent window does not exist");
      return nullptr;
    }
  } else {
    // A top-level host is scaled by the primary display and shown only when the style has
    // WS_VISIBLE.
    double scale = display_scale(primary_display());
    host = make_host_record(nullptr, info->style, info->ex_style, pixel_rect(info->bounds, scale));
    win32_sim::set_visible(host, (info->style & WS_VISIBLE) != 0);
  }
  std::u16string initial_url = params.url;
  std::shared_ptr<BrowserState> b = new_browser(std::move(params));
  b->native_top_level = top_level;
  b->host_window = host;
  register_browser(b);
  on_after_created(*b);
  post_initial_navigation(b, std::move(initial_url));
  return give_answer(b->browser);
}

} // extern "C"
