// Test control of the simulated engine, part 1: process role, injected failures, the UI loop,
// what the engine saw, the call log and the reference ledger. For tests only.
//
// Every function may be called from any thread; `pump` and `pump_until` do loop work and so
// belong on the UI thread.
#pragma once

#include "cef_api/cef_api.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define CEF_SIM_API __attribute__((visibility("default")))

namespace cef_sim {

// ---- process ----

// Used instead of /proc/self/cmdline, program first.
CEF_SIM_API void set_process_arguments(std::vector<std::string> arguments);
// What cef_execute_process answers in a sub-process (else CEF_SIM_SUBPROCESS_RESULT, else 0).
CEF_SIM_API void set_subprocess_result(int result);
// On: on_context_initialized comes from the first posted UI task instead of cef_initialize.
CEF_SIM_API void set_context_initialized_posted(bool posted);
// On: cef_initialize after cef_shutdown starts a fresh engine instead of being Misuse.
CEF_SIM_API void allow_reinitialize(bool allow);

// ---- injected failures, for the next `times` calls ----

inline constexpr unsigned kAlways = ~0u;

CEF_SIM_API void fail_command_line_create(unsigned times = 1); // answers null
CEF_SIM_API void refuse_initialize(unsigned times = 1);        // answers 0, records nothing
CEF_SIM_API void fail_task_runner(unsigned times = 1);         // answers null
CEF_SIM_API void refuse_posts(unsigned times = 1); // both roads answer 0, task released unrun
// Empties one slot of one engine object's own table; false for anything but a live engine
// object or an offset outside its table.
CEF_SIM_API bool clear_slot(void* engine_object, std::size_t slot_offset);

// ---- the UI loop ----

CEF_SIM_API std::size_t pending_ui_tasks();
CEF_SIM_API std::uint64_t loop_work_calls();
CEF_SIM_API bool is_ui_thread();
CEF_SIM_API bool is_io_thread();
// Runs `fn` on the I/O thread and waits for it; false when no I/O thread runs.
CEF_SIM_API bool run_on_io_thread(std::function<void()> fn);
// Loop work, `passes` times.
CEF_SIM_API void pump(std::size_t passes = 1);
// Loop work until `predicate` holds, sleeping briefly when idle; false when `limit` passed.
CEF_SIM_API bool pump_until(const std::function<bool()>& predicate,
                            std::chrono::milliseconds limit = std::chrono::seconds(5));

// ---- what the engine saw ----

struct CommandLineSnapshot {
  std::string program;
  std::vector<std::pair<std::string, std::optional<std::string>>> switches;
  std::vector<std::string> arguments;

  friend bool operator==(const CommandLineSnapshot&, const CommandLineSnapshot&) = default;
};

// None for anything but a live command line.
CEF_SIM_API std::optional<CommandLineSnapshot> snapshot(cef_command_line_t* command_line);
// The command line cef_initialize built and the runtime added to; none before.
CEF_SIM_API std::optional<CommandLineSnapshot> process_command_line();

struct SettingsSnapshot {
  int no_sandbox = 0;
  std::string browser_subprocess_path;
  int multi_threaded_message_loop = 0;
  int external_message_pump = 0;
  int windowless_rendering_enabled = 0;
  int command_line_args_disabled = 0;
  std::string cache_path;
  std::string root_cache_path;
  int persist_session_cookies = 0;
  std::string log_file;
  int log_severity = 0;
  int log_items = 0;
  std::string resources_dir_path;
  std::string locales_dir_path;
  int remote_debugging_port = 0;
};

// The settings of the last accepted cef_initialize; none before.
CEF_SIM_API std::optional<SettingsSnapshot> initialize_settings();

struct Relaunch {
  std::vector<std::string> arguments; // program first
  std::string directory;
  int answer = 0;
};

CEF_SIM_API std::vector<Relaunch> relaunches();

// Engine-owned values, as the engine would hand them out (counted by the ledger).
CEF_SIM_API cef_string_userfree_t make_userfree(std::u16string_view text);
CEF_SIM_API cef_string_list_t make_string_list(const std::vector<std::u16string>& items);
// Entries in order, duplicate keys allowed.
CEF_SIM_API cef_string_multimap_t
make_string_multimap(const std::vector<std::pair<std::u16string, std::u16string>>& entries);

// ---- call log ----

struct Call {
  std::uint64_t sequence = 0;
  std::string thread; // "UI", "I/O", "main" (before initialisation) or "other"
  std::string name;   // "cef_initialize", "cef_command_line_t::has_switch", "cb cef_app_t::..."
  std::string arguments;
};

// The calls whose name starts with `prefix`, oldest first.
CEF_SIM_API std::vector<Call> calls(std::string_view prefix = {});
CEF_SIM_API void clear_calls();

// ---- ledger ----

enum class Finding {
  DoubleRelease,
  UseAfterRelease,
  UseAfterShutdown,
  BeforeApiHash,
  WrongThread,
  BadArgument,
  BadRecordSize,
  EmptyRuntimeSlot,
  StringDoubleFree,
  NestedLoopWork,
  NotImplemented,
  ShutdownWithOpenBrowsers,
  Misuse,
  // An exception reached an exported function's barrier: it answered its failure value.
  EngineException,
};

enum class Note {
  ReleasedAfterShutdown,
  PostRefused,
  CallbackAfterCompletion,
  RecordSizeZero,
  AbandonedRequest,
};

CEF_SIM_API std::string_view name(Finding finding);
CEF_SIM_API std::string_view name(Note note);

struct FindingRecord {
  Finding kind{};
  std::string function;
  std::string type;
  std::string thread;
  std::string detail;
  bool allowed = false; // its kind was allowed when it was recorded
};

struct NoteRecord {
  Note kind{};
  std::string function;
  std::string type;
  std::string thread;
  std::string detail;
};

struct CEF_SIM_API Ledger {
  std::map<std::string, std::int64_t> live_objects;        // engine objects, by type
  std::map<std::string, std::int64_t> external_references; // the runtime's, by type
  std::map<std::string, std::int64_t> held_references;     // the engine's on runtime objects
  std::int64_t live_strings = 0; // strings, userfree records, lists and multimaps
  std::vector<FindingRecord> findings;
  std::vector<NoteRecord> notes;

  // No finding other than allowed ones.
  bool clean() const;
  // Clean, and every count 0.
  bool zero() const;
  std::size_t count(Finding kind) const;
  std::size_t count(Note kind) const;
  std::string describe() const;
};

CEF_SIM_API Ledger ledger();

struct Mark {
  Ledger at;
};

CEF_SIM_API Mark mark();
// Counts as differences from the mark (zero differences left out), and the findings and notes
// recorded since: `since(m).zero()` says an operation left every count as it was.
CEF_SIM_API Ledger since(const Mark& mark);

// Findings of this kind still get recorded, but no longer make the ledger unclean.
CEF_SIM_API void allow(Finding kind);

// A fresh process: no engine initialised (a running one is shut down quietly), no API version
// fixed, empty ledger and call log, no injections, no allowances, default process settings.
// Objects that are still alive are forgotten by the counts.
CEF_SIM_API void reset();

// ---- part 2: displays, images, windows and browsers ----
//
// Configuration applies from the next engine call that reads it; events run as posted UI
// tasks (pump after calling them); inspection reads the UI thread's state, so call it there.

struct DisplaySpec {
  cef_rect_t bounds{0, 0, 1920, 1080}; // DIP
  cef_rect_t work_area{0, 0, 1920, 1040};
  float scale = 1.0f; // any value is accepted
  bool primary = true;
};

// The displays, also pushed into the Win32 stand-in's monitor table. Displays keep their
// engine objects by position: a display object answers the values now at its position.
CEF_SIM_API void set_displays(std::vector<DisplaySpec> displays);
// Frame insets of a decorated window made from now on, in DIP.
CEF_SIM_API void set_frame_insets(int left, int top, int right, int bottom);
// On: bounds, activation and fullscreen-transition callbacks come from posted UI tasks.
CEF_SIM_API void set_view_callbacks_posted(bool posted);
// On: every browser commits "about:blank" before its first URL.
CEF_SIM_API void set_initial_about_blank(bool on);
// A pending unload handler makes try_close_browser answer 0 once and run it first.
CEF_SIM_API void set_unload_handler(cef_browser_t* browser, bool pending);

// ---- close mode ----
//
// Posted (default): a close's callbacks (on_window_closing, on_before_close,
// on_browser_destroyed, on_window_destroyed) come from posted UI tasks. Reentrant: they run
// inside the call that closed: a window's `close`, `try_close_browser`, or DestroyWindow of a
// browser's host window (the I/O cancel pass is waited for), so a caller holding a lock across
// that call meets its own callbacks. `reset` goes back to Posted.
enum class CloseMode { Posted, Reentrant };
CEF_SIM_API void set_close_mode(CloseMode mode);

CEF_SIM_API void fail_window_create(unsigned times = 1);
CEF_SIM_API void fail_browser_view_create(unsigned times = 1);
CEF_SIM_API void fail_browser_create(unsigned times = 1);
CEF_SIM_API void fail_image_create(unsigned times = 1);
CEF_SIM_API void refuse_add_bitmap(unsigned times = 1);

// A user's actions on a window (posted).
CEF_SIM_API void user_move(cef_window_t* window, int x, int y);
CEF_SIM_API void user_resize(cef_window_t* window, int width, int height);
CEF_SIM_API void user_maximize(cef_window_t* window);
CEF_SIM_API void user_minimize(cef_window_t* window);
CEF_SIM_API void user_restore(cef_window_t* window);
CEF_SIM_API void user_activate(cef_window_t* window);
CEF_SIM_API void user_close(cef_window_t* window);
// The user closes a native top-level browser window.
CEF_SIM_API void user_close_browser_window(cef_browser_t* browser);

struct WindowInfo {
  HWND handle = nullptr; // null once destroyed
  cef_rect_t bounds{};
  cef_rect_t client_area{}; // screen DIP
  int display = -1;         // index in the display list
  bool visible = false;
  bool active = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool focusable = true;
  bool frameless = false;
  std::string title;
  std::vector<float> icon_scales; // representations of the app icon
  cef_color_t background = 0;
  std::vector<int> child_browsers; // browser ids of the child views (0: not created yet)
  bool closing = false;
  bool closed = false;
};

// Every window made since the last reset, in creation order.
CEF_SIM_API std::vector<WindowInfo> windows();

struct BrowserSettingsCopy {
  std::size_t size = 0;
  int windowless_frame_rate = 0;
  std::string default_encoding;
  int javascript = 0;
  int javascript_close_windows = 0;
  int javascript_access_clipboard = 0;
  cef_color_t background_color = 0;
};

struct BrowserInfo {
  int id = 0;
  bool popup = false;
  bool valid = false;
  bool closing = false;
  HWND host = nullptr; // null once destroyed
  bool host_visible = false;
  bool in_view = false; // a browser view's browser
  int runtime_style = 0;
  BrowserSettingsCopy settings;
  bool own_request_context = false; // false: the global one
  double zoom = 0.0;
  bool focused = false;
  int prints = 0;
  std::vector<std::string> history; // committed main-frame URLs
  std::string url;                  // the main frame's
};

// Every browser made since the last reset, in creation order.
CEF_SIM_API std::vector<BrowserInfo> browsers();

struct ImageInfo {
  struct Representation {
    float scale = 0;
    int width = 0;
    int height = 0;
    cef_alpha_type_t alpha = CEF_ALPHA_TYPE_OPAQUE;
  };
  std::vector<Representation> representations;
};

// None for anything but a live image.
CEF_SIM_API std::optional<ImageInfo> image_info(cef_image_t* image);

// ---- part 2: content, request contexts, cookies, DevTools and renderers ----

// One answer of a virtual site; `hold` keeps the request waiting (until its frame navigates
// again or its browser closes).
struct VirtualAnswer {
  int status = 200;
  std::string mime_type = "text/html";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hold = false;
};
struct VirtualRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// Requests to `origin` ("http://name.test") that no runtime handler serves are answered by
// `handler`, on the I/O thread.
CEF_SIM_API void add_virtual_site(std::string origin,
                                  std::function<VirtualAnswer(const VirtualRequest&)> handler);
// Bytes asked of a resource handler per `read` (default 65536).
CEF_SIM_API void set_read_size(int bytes);

enum class Delivery { Posted, Inside, Never };
enum class CookieVisits { Posted, Inside, Io };
CEF_SIM_API void set_cookie_visits(CookieVisits mode);
CEF_SIM_API void set_dev_tools_delivery(cef_browser_t* browser, Delivery delivery);
// Overrides the answer to `method` for every browser.
CEF_SIM_API void set_dev_tools_answer(std::string method, bool success, std::string json);

CEF_SIM_API void fail_global_context(unsigned times = 1);
CEF_SIM_API void fail_create_context(unsigned times = 1);
CEF_SIM_API void refuse_factory_registration(unsigned times = 1);
CEF_SIM_API void fail_cookie_manager(unsigned times = 1);
CEF_SIM_API void refuse_dev_tools_observer(unsigned times = 1);
CEF_SIM_API void refuse_dev_tools_method(unsigned times = 1);

// Navigation as by the page (TT_LINK), posted.
CEF_SIM_API void navigate(cef_browser_t* browser, std::string url, bool user_gesture);

enum class CrashEventOrder { After, Before, None };
// The browser's renderer dies (posted); Inspector.targetCrashed comes after the request
// handler's call by default.
CEF_SIM_API void terminate_renderer(cef_browser_t* browser, cef_termination_status_t status,
                                    int error_code, CrashEventOrder order = CrashEventOrder::After);
CEF_SIM_API void render_view_ready(cef_browser_t* browser);
CEF_SIM_API void dev_tools_event(cef_browser_t* browser, std::string method, std::string json);
CEF_SIM_API void detach_dev_tools_agent(cef_browser_t* browser);

struct SubresourceRecord {
  std::string url;
  int status = 0;
  std::string mime_type;
  std::string body;
  int error = 0;
};
struct ScriptRecord {
  std::string code;
  std::string url;
  int line = 0;
  std::string thread;
};
// One document a frame loaded.
struct DocumentRecord {
  std::string url;
  bool main_frame = true;
  int status = 0;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string title;
  std::vector<SubresourceRecord> subresources;
  std::vector<std::string> frames; // child frame URLs
  std::vector<ScriptRecord> scripts;
};
CEF_SIM_API std::vector<DocumentRecord> documents(cef_browser_t* browser);

// One request through the resource pipeline.
struct RequestRecord {
  std::string url;
  std::string method;
  bool is_navigation = false;
  std::string route;                       // "handler", "factory", "backend" or "browser"
  std::vector<std::string> response_calls; // "set_status 200", "set_header_by_name A=b 1", ...
  int status = 0;
  std::string mime_type;
  std::string body;
  int error = 0;
  bool complete = false;
};
CEF_SIM_API std::vector<RequestRecord> requests(cef_browser_t* browser);

struct CookieInfo {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure = false;
  bool httponly = false;
};
// The store, in creation order.
CEF_SIM_API std::vector<CookieInfo> cookies();

struct RequestContextInfo {
  bool global = false;
  std::string cache_path;
  std::vector<std::string> registrations; // "scheme://domain"
  bool alive = true;
};
CEF_SIM_API std::vector<RequestContextInfo> request_contexts();

// The JSON messages delivered to the browser's DevTools observers, in order.
CEF_SIM_API std::vector<std::string> dev_tools_log(cef_browser_t* browser);

// How a browser's close ends its loads. Quiet: nothing is reported once the close began.
// LikeEngine: a navigation in flight ends with on_load_error ERR_ABORTED and the loading state
// returns to 0, both before on_before_close. (A navigation superseded by an allowed one ends
// with ERR_ABORTED in both modes.)
enum class LoadEventMode { Quiet, LikeEngine };
CEF_SIM_API void set_load_event_mode(LoadEventMode mode);

// ---- part 2: input and page events ----
//
// Each event runs as a posted UI task (pump after calling it); what came of it is recorded in
// `outcomes()`.

// Where downloads go without a path of their own (default: a temporary folder of the engine's).
CEF_SIM_API void set_download_folder(std::string path);
// The answer to a permission prompt the runtime leaves to the engine (default DENY).
CEF_SIM_API void set_default_permission_result(cef_permission_request_result_t result);
// On: each renderer start launches the browser sub-process (also CEF_SIM_LAUNCH_SUBPROCESSES=1).
CEF_SIM_API void set_launch_subprocesses(bool on);
// The next approved popup fails to be created (on_before_popup_aborted).
CEF_SIM_API void abort_next_popup();

// One key event; `key_press` sends a raw key-down, the character (when not 0) and a key-up.
CEF_SIM_API void key(cef_browser_t* browser, cef_key_event_t event);
CEF_SIM_API void key_press(cef_browser_t* browser, int windows_key_code, std::uint32_t modifiers,
                           char16_t character = 0);
// A right click opens the context menu; an entry of a menu the engine shows can be chosen.
CEF_SIM_API void right_click(cef_browser_t* browser, int x, int y);
CEF_SIM_API void choose_menu_entry(cef_browser_t* browser, int command_id);
CEF_SIM_API void dismiss_menu(cef_browser_t* browser);
// A page asks for permissions; answers the prompt's id (from 1).
CEF_SIM_API std::uint64_t permission_prompt(cef_browser_t* browser, std::string origin,
                                            std::uint32_t permissions);
CEF_SIM_API void dismiss_prompt(cef_browser_t* browser, std::uint64_t prompt_id);
CEF_SIM_API void media_request(cef_browser_t* browser, std::string origin,
                               std::uint32_t permissions);

enum class DownloadEnd { Complete, Interrupted, Cancelled };
struct DownloadOptions {
  DownloadEnd end = DownloadEnd::Complete;
};
CEF_SIM_API void download(cef_browser_t* browser, std::string url, std::string suggested_name,
                          DownloadOptions options = {});

struct PopupSpec {
  std::string target_url;
  std::string frame_name;
  cef_window_open_disposition_t disposition = CEF_WOD_NEW_POPUP;
  bool user_gesture = true;
  cef_popup_features_t features{};
};
CEF_SIM_API void popup(cef_browser_t* browser, PopupSpec spec);
// Opens the DevTools window of `browser`, as Inspect or the shortcut would.
CEF_SIM_API void open_dev_tools(cef_browser_t* browser);
CEF_SIM_API void theme_changed();

// A request the page makes (through the resource pipeline, as a script's fetch would).
struct FetchSpec {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                       // one bytes element when not empty
  std::vector<std::string> files;         // one file element each
  std::optional<std::int64_t> range_from; // a byte range starting there
};
struct FetchAnswer {
  bool done = false;
  int error = 0;
  int status = 0;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// Answers the fetch's id (from 1); 0 for anything but an open browser.
CEF_SIM_API std::uint64_t page_fetch(cef_browser_t* browser, FetchSpec spec);
// None for an unknown id; `done` false while the answer is outstanding.
CEF_SIM_API std::optional<FetchAnswer> fetch_result(std::uint64_t id);

struct KeyOutcome {
  int browser = 0;
  int type = 0;
  int key_code = 0;
  bool consumed = false;       // on_pre_key_event answered 1
  bool shortcut = false;       // is_keyboard_shortcut as the runtime left it
  bool to_page = false;        // delivered to the page
  bool window_handled = false; // the window delegate's on_key_event answered 1
  bool opened_dev_tools = false;
};
struct MenuOutcome {
  int browser = 0;
  std::vector<std::string> labels; // the entries after on_before_context_menu
  bool shown = false;              // the engine showed it (run_context_menu answered 0)
  bool runtime_ran = false;        // run_context_menu answered 1
  int command = 0;                 // the entry chosen, 0 for none
  bool engine_acted = false;       // on_context_menu_command left it to the engine
  bool dismissed = false;
};
struct PromptOutcome {
  int browser = 0;
  std::uint64_t id = 0;
  std::string origin;
  std::uint32_t permissions = 0;
  bool runtime_handled = false; // on_show_permission_prompt answered 1
  std::optional<cef_permission_request_result_t> result;
  bool dismissed = false; // on_dismiss_permission_prompt was called
};
struct MediaOutcome {
  int browser = 0;
  std::string origin;
  std::uint32_t requested = 0;
  std::optional<std::uint32_t> granted; // none while waiting
  bool runtime_handled = false;
};
struct DownloadOutcome {
  int browser = 0;
  std::string url;
  std::string state; // "refused", "running", "complete", "interrupted" or "cancelled"
  std::string path;  // where the file went, empty without one
  bool show_dialog = false;
  int updates = 0; // on_download_updated calls
};
struct PopupOutcome {
  int browser = 0;
  int popup_id = 0;
  std::string target_url;
  bool refused = false;
  bool aborted = false;
  int popup_browser = 0;            // the new browser's id, 0 without one
  bool in_view = false;             // the popup is a browser view
  std::vector<std::string> changed; // out-parameters the runtime changed
};
struct DevToolsWindowOutcome {
  int opener = 0;
  int browser = 0;
  bool use_default_window = false;
};
struct Outcomes {
  std::vector<KeyOutcome> keys;
  std::vector<MenuOutcome> menus;
  std::vector<PromptOutcome> prompts;
  std::vector<MediaOutcome> media;
  std::vector<DownloadOutcome> downloads;
  std::vector<PopupOutcome> popups;
  std::vector<DevToolsWindowOutcome> dev_tools_windows;
};
CEF_SIM_API Outcomes outcomes();

// ---- part 2: stand-alone objects for slot-level tests ----
//
// Each maker answers a new engine object with one reference for the test, and records every
// call made on it afterwards (method and arguments, add_ref, release) for `object_calls`.
// Callbacks answered here reach nothing; a second answer is still the note
// CallbackAfterCompletion.

// What was called on a made object, oldest first: "cont 1", "remove_at 2", "load_url <url>",
// "execute_java_script <code> @ <url>:<line>", "release", ... None for any other object.
CEF_SIM_API std::optional<std::vector<std::string>> object_calls(const void* object);

struct BrowserSpec {
  int id = 0;                     // 0: the next id; else an id no browser has
  cef_client_t* client = nullptr; // one reference handed over; may be null
  bool popup = false;
  bool valid = true; // false: a browser whose close has ended
  bool host = true;  // false: get_host answers null
  std::optional<std::string> url = std::string("about:blank"); // none: get_url answers null
};
// A real engine browser without a window, its main frame committed at `url` without a request
// (DevTools and renderer events work on it once the engine runs). The engine keeps it until
// `end_browser` or cef_shutdown. Null (BadArgument) for an id already in use.
CEF_SIM_API cef_browser_t* make_browser(BrowserSpec spec = {});
// Drops the engine's references on a stand-alone browser, without callbacks (UI thread, or any
// thread while the engine does not run).
CEF_SIM_API void end_browser(cef_browser_t* browser);
// The main frame of a browser `make_browser` made (a new reference, recorded from now on).
CEF_SIM_API cef_frame_t* make_frame(cef_browser_t* browser);

struct PostElementSpec {
  enum class Kind { Bytes, File, Empty, Missing }; // Missing: a null entry in get_elements
  Kind kind = Kind::Bytes;
  std::string data; // the bytes, or the file's path
};
struct RequestSpec {
  std::optional<std::string> url = std::string("http://wendra.localhost/"); // none: null URL
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers; // as given: duplicates, any case
  std::optional<std::vector<PostElementSpec>> post;         // none: no post data
};
CEF_SIM_API cef_request_t* make_request(RequestSpec spec = {});
// A response whose setter calls are recorded ("set_status 200", ...).
CEF_SIM_API cef_response_t* make_response();
CEF_SIM_API cef_callback_t* make_callback();
// Entries with ids 1, 2, ... in the order given.
CEF_SIM_API cef_menu_model_t* make_menu_model(std::vector<std::string> labels);
CEF_SIM_API cef_context_menu_params_t* make_context_menu_params();
// Granting bits outside `requested` is BadArgument, as for a page's request.
CEF_SIM_API cef_media_access_callback_t* make_media_access_callback(std::uint32_t requested = ~0u);
CEF_SIM_API cef_permission_prompt_callback_t* make_permission_prompt_callback();

struct DownloadItemSpec {
  std::optional<std::string> url = std::string("http://wendra.localhost/file.bin");
  bool complete = false;
  bool canceled = false;
  std::optional<std::string> full_path;
};
CEF_SIM_API cef_download_item_t* make_download_item(DownloadItemSpec spec = {});
CEF_SIM_API cef_before_download_callback_t* make_before_download_callback();
CEF_SIM_API cef_download_item_callback_t* make_download_item_callback();
// The object of display `index` of the display list; null without one.
CEF_SIM_API cef_display_t* make_display(std::size_t index = 0);
CEF_SIM_API cef_x509_certificate_t* make_certificate();
CEF_SIM_API cef_process_message_t* make_process_message();
CEF_SIM_API cef_dictionary_value_t* make_dictionary();
// A base-only engine object of `type` ("cef_sslinfo_t", "cef_auth_callback_t", ...); null for
// a type that is not one.
CEF_SIM_API void* make_base_object(const std::string& type);

// ---- the exception barrier of the exported functions ----

// The next `times` calls of the exported function `function` ("cef_post_task") throw inside
// their barrier: each answers its failure value and records EngineException.
CEF_SIM_API void throw_in(const std::string& function, unsigned times = 1);

// ---- engine-driven handler events ----

// Events the engine raises on a browser's handlers and the simulation never does on its own:
// each runs as a posted UI task until the browser has closed (pump after calling it), asks the
// client for its handler afresh, and hands the slot's answer, if it has one, to `on_answer` on
// the UI thread. Display handler:
CEF_SIM_API void console_message(cef_browser_t* browser, cef_log_severity_t level,
                                 const std::string& message, const std::string& source, int line,
                                 std::function<void(int)> on_answer = {});
CEF_SIM_API void fullscreen_change(cef_browser_t* browser, bool fullscreen);
CEF_SIM_API void status_message(cef_browser_t* browser, const std::string& text);
// The text is an engine string the runtime may change or clear.
CEF_SIM_API void tooltip(cef_browser_t* browser, const std::string& text,
                         std::function<void(int)> on_answer = {});
// The native cursor handle is null (there is none in the simulation).
CEF_SIM_API void cursor_change(cef_browser_t* browser, int cursor_type,
                               std::function<void(int)> on_answer = {});
CEF_SIM_API void auto_resize(cef_browser_t* browser, cef_size_t size,
                             std::function<void(int)> on_answer = {});
CEF_SIM_API void contents_bounds_change(cef_browser_t* browser, cef_rect_t bounds,
                                        std::function<void(int)> on_answer = {});
// Request handler, for the main frame:
CEF_SIM_API void open_url_from_tab(cef_browser_t* browser, const std::string& url,
                                   cef_window_open_disposition_t disposition, bool user_gesture,
                                   std::function<void(int)> on_answer = {});
CEF_SIM_API void renderer_responsive(cef_browser_t* browser);

// ---- records only tests read ----

// Request records, every document a page loaded, the DevTools log and ended windows and
// browsers are kept while this is on: from `reset`, or with CEF_SIM_EVENT_LOG in a run where
// test control is not used. Off, only what is in use is kept, so a long run stays bounded.
CEF_SIM_API void keep_records(bool keep);

// ---- the message pump, asked with a delay ----

// The engine asks for pump work in `delay_ms` (on_schedule_message_pump_work, on the calling
// thread), as a real engine's timers do; nothing without an external message pump.
CEF_SIM_API void request_pump(std::int64_t delay_ms);

} // namespace cef_sim
