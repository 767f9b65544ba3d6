// The state behind windows, browser views and browsers, shared by views.cpp and browser.cpp.
//
// Windows and browser views live on the UI thread: their state is touched there only, so it
// has no lock. A browser's state is also read from other threads (frames, is_valid, the
// inspection functions), so the fields marked below are guarded by its mutex, which is never
// held across a call out of the engine.
#pragma once

#include "cef_api/cef_api.h"
#include "cef_sim/control.h"
#include "engine_object.h"
#include "runtime_ref.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cef_engine {

// One internal reference on an engine object, dropped when this value goes.
template <class T> class Kept {
public:
  Kept() = default;
  // Takes over an internal reference the caller already counted.
  static Kept adopt(T* object) {
    Kept kept;
    kept.object_ = object;
    return kept;
  }
  // Counts a new internal reference; empty when `object` is no live engine object.
  static Kept add(T* object) {
    Kept kept;
    if (object != nullptr && add_internal(object)) {
      kept.object_ = object;
    }
    return kept;
  }
  Kept(const Kept& other) : Kept(add(other.object_)) {}
  Kept& operator=(const Kept& other) {
    if (this != &other) {
      *this = add(other.object_);
    }
    return *this;
  }
  Kept(Kept&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Kept& operator=(Kept&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Kept() { reset(); }
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) {
      drop_internal(object);
    }
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

private:
  T* object_ = nullptr;
};

// An engine object passed into a runtime slot carries one reference for the slot. The
// reference is counted when the argument is made and handed over when call_slot converts it
// for the call; a slot that is empty never converts it, and the reference is taken back.
template <class T> class Given {
public:
  explicit Given(T* object) : object_(object) {
    if (object_ != nullptr) {
      add_external(object_);
    }
  }
  Given(const Given&) = delete;
  Given& operator=(const Given&) = delete;
  ~Given() {
    if (object_ != nullptr && !passed_) {
      auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object_);
      base->release(base);
    }
  }
  operator T*() const {
    passed_ = true;
    return object_;
  }

private:
  T* object_;
  mutable bool passed_ = false;
};

// A reference for a slot argument (see Given), or a new runtime reference for an answer.
template <class T> Given<T> give(T* object) {
  return Given<T>(object);
}
template <class T> T* give_answer(T* object) {
  if (object != nullptr) {
    add_external(object);
  }
  return object;
}

struct BrowserState;
struct WindowState;

enum class Life { Open, Closing, Closed };

// What a browser is made from: a browser view keeps it until its browser exists.
struct BrowserParams {
  Held<cef_client_t> client;
  std::u16string url;
  cef_sim::BrowserSettingsCopy settings;
  Kept<cef_dictionary_value_t> extra_info;
  Kept<cef_request_context_t> context;
  int runtime_style = 0;
  bool popup = false;
};

struct BrowserViewState {
  cef_browser_view_t* self = nullptr; // valid while the object lives (its payload owns this)
  Held<cef_browser_view_delegate_t> delegate;
  std::weak_ptr<WindowState> window;
  cef_rect_t bounds{}; // relative to the window's client area
  bool visible = true;
  bool focusable = true;
  cef_color_t background = 0;
  BrowserParams params;
  std::shared_ptr<BrowserState> browser;
};

struct WindowState {
  cef_window_t* self = nullptr;
  bool engine_owned = false; // a popup's window of the engine's own: closes with its browser
  Kept<cef_window_t> keep;   // the engine's reference until the window is destroyed
  Held<cef_window_delegate_t> delegate;
  Life life = Life::Open;
  bool closing_announced = false; // on_window_closing has run
  cef_rect_t bounds{};
  cef_rect_t normal_bounds{};
  int insets[4] = {0, 0, 0, 0}; // left, top, right, bottom
  bool frameless = false;
  bool visible = false;
  bool active = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool focusable = true;
  bool shown_once = false;
  cef_show_state_t initial_show_state = CEF_SHOW_STATE_NORMAL;
  std::u16string title;
  Kept<cef_image_t> icon;
  cef_color_t background = 0;
  std::vector<std::pair<Kept<cef_browser_view_t>, std::shared_ptr<BrowserViewState>>> children;
  HWND hwnd = nullptr;
  std::vector<std::shared_ptr<BrowserState>> awaited; // browsers still closing
};

// One frame of a browser: the main frame, or a child frame an <iframe> made.
struct FrameState {
  std::weak_ptr<BrowserState> browser;
  cef_frame_t* self = nullptr; // valid while the browser keeps it
  bool main = false;
  // UI thread only: the navigation in flight and how it commits.
  std::uint64_t navigation = 0; // grows with each navigation; older answers are dropped
  cef_transition_type_t transition = TT_EXPLICIT;
  std::ptrdiff_t history_target = -1; // back/forward: the history entry; -1 push; -2 keep
  int redirects = 0;
  // Guarded by the browser's mutex.
  std::u16string url;
  bool url_absent = false; // get_url answers null until a commit (test control's browsers)
};

struct DevToolsObserverEntry;

struct BrowserState {
  int id = 0;
  bool popup = false;
  int runtime_style = 0;
  cef_browser_t* browser = nullptr; // valid while `keep_browser` holds it
  cef_browser_host_t* host = nullptr;
  cef_frame_t* main_frame = nullptr;
  std::shared_ptr<FrameState> main_state;
  Kept<cef_browser_t> keep_browser; // the engine's references until the close ends
  Kept<cef_browser_host_t> keep_host;
  Kept<cef_frame_t> keep_frame;
  Held<cef_client_t> client;
  Kept<cef_dictionary_value_t> extra_info;
  Kept<cef_request_context_t> context;
  cef_sim::BrowserSettingsCopy settings;
  std::shared_ptr<BrowserViewState> view; // a browser view's browser, until the close ends
  Kept<cef_browser_view_t> keep_view;
  bool native_top_level = false;
  bool waiting_for_host = false; // do_close answered 1
  bool standalone = false;       // test control's: no window, ends quietly at cef_shutdown
  // UI thread only.
  std::vector<std::shared_ptr<FrameState>> child_frames;
  std::vector<Kept<cef_frame_t>> keep_child_frames;
  bool renderer_live = false;

  mutable std::mutex mutex; // guards the members below
  Life life = Life::Open;
  HWND host_window = nullptr;
  std::u16string url;
  std::vector<std::u16string> history;
  std::size_t history_index = 0;
  double zoom = 0.0;
  bool focused = false;
  int prints = 0;
  bool unload_pending = false;
  std::vector<cef_sim::RequestRecord> requests;
  std::vector<std::shared_ptr<DevToolsObserverEntry>> observers; // registration order
  int next_dev_tools_id = 1;
  std::vector<std::string> dev_tools_log;
};

// The window a browser view's browser lives in, or null.
std::shared_ptr<WindowState> window_of(const BrowserState& browser);

// The registry of every window and browser since the last reset. Any thread; its own mutex.
void register_window(std::shared_ptr<WindowState> window);
void register_browser(std::shared_ptr<BrowserState> browser);
std::vector<std::shared_ptr<WindowState>> all_windows();
std::vector<std::shared_ptr<BrowserState>> all_browsers();
std::shared_ptr<WindowState> window_state(cef_window_t* window);
std::shared_ptr<BrowserState> browser_state(cef_browser_t* browser);
int next_browser_id();

// Browsers (browser.cpp).
// Makes a browser view's browser inside its window: host record, on_browser_created,
// on_after_created, the initial navigation posted.
void create_view_browser(const std::shared_ptr<BrowserViewState>& view, WindowState& window);
// A popup's or DevTools window's browser in a native top-level window made from `info`:
// on_after_created, then its first navigation posted (UI thread).
std::shared_ptr<BrowserState> create_native_popup(const cef_window_info_t& info,
                                                  BrowserParams params);
// Starts the close sequence (posted) of a browser that is open; nothing otherwise.
void start_browser_close(const std::shared_ptr<BrowserState>& browser);
void set_host_bounds(BrowserState& browser, RECT pixels, bool visible);
// A new child frame object of `browser`, kept until the browser closes (UI thread).
std::shared_ptr<FrameState> new_child_frame(const std::shared_ptr<BrowserState>& browser);
// The engine's references a closed browser gave up: frames, host, browser (UI thread).
void release_browser_objects(const std::shared_ptr<BrowserState>& browser);
// The frame behind a frame object, or null.
std::shared_ptr<FrameState> frame_state(cef_frame_t* frame);

// Windows and browser views (views.cpp).
cef_window_t* create_top_level_window(cef_window_delegate_t* delegate);
cef_browser_view_t* create_browser_view(BrowserParams params,
                                        Held<cef_browser_view_delegate_t> delegate);
// Puts a popup's browser view, with the creation reference of its object, into a shown
// window of the engine's own (no runtime delegate); its browser is made there.
void show_in_engine_window(cef_browser_view_t* view);
// A browser view's browser, or null (none yet, or not a browser view).
std::shared_ptr<BrowserState> browser_state_of_view(cef_browser_view_t* view);
// Gives the view focus: on_blur to the view that had it, on_focus to this one.
void focus_browser_view(const std::shared_ptr<BrowserViewState>& view);
// The guard of the UI-thread global functions: log, phase and thread checks.
bool enter_ui_function(const char* function);
// `can_close` then, on 1, the closing of the window (the window's own close()).
void close_window(const std::shared_ptr<WindowState>& window);
// A browser finished its close: windows waiting for it may finish theirs.
void browser_closed(const std::shared_ptr<BrowserState>& browser);
// True when `child` is `ancestor` or lies inside it in the Win32 stand-in.
bool hwnd_inside(HWND child, HWND ancestor);

// Runs on the UI thread as posted engine work; false when the engine takes no work now.
bool post_ui(std::function<void()> work);

// Test control's user actions on a window: posted, run while the window is open.
void user_window_action(cef_window_t* window, const char* action,
                        std::function<void(const std::shared_ptr<WindowState>&)> run);
void user_move_window(const std::shared_ptr<WindowState>& window, int x, int y);
void user_resize_window(const std::shared_ptr<WindowState>& window, int width, int height);
void user_maximize_window(const std::shared_ptr<WindowState>& window);
void user_minimize_window(const std::shared_ptr<WindowState>& window);
void user_restore_window(const std::shared_ptr<WindowState>& window);
void user_activate_window(const std::shared_ptr<WindowState>& window);
void user_close_native_window(cef_browser_t* browser);
// Test control's browser without a window: its main frame shows `url` (none: get_url answers
// null) without a request; `id` 0 takes the next id. The engine keeps its references until
// end_standalone_browser or cef_shutdown (no finding then).
std::shared_ptr<BrowserState> create_standalone_browser(BrowserParams params, int id, bool host,
                                                        std::optional<std::string> url);
void end_standalone_browser(const std::shared_ptr<BrowserState>& browser);
std::vector<cef_sim::WindowInfo> window_infos();
std::vector<cef_sim::BrowserInfo> browser_infos();
void set_unload_pending(cef_browser_t* browser, bool pending);

// cef_shutdown: windows and browsers still open are destroyed without callbacks.
void destroy_open_views_and_browsers();
void reset_views_registry();

} // namespace cef_engine
