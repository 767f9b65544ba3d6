// Stand-alone engine objects for slot-level tests. For tests only.
//
// Each maker answers a new engine object with one reference for the test, and records every
// call made on it afterwards (method and arguments, add_ref, release) for `object_calls`.
// Callbacks answered here reach nothing; a second answer is still the note
// CallbackAfterCompletion.
#pragma once

#include "cef_sim/api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cef_sim {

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

struct WindowSpec {
  cef_window_delegate_t* delegate = nullptr; // one reference handed over; may be null
  cef_rect_t bounds{100, 100, 800, 600};     // DIP
  bool frameless = false;
};
// A Views window without the creation path: no creation query and no on_window_created, so
// its delegate hears only what the test or the runtime makes the window do. Otherwise a real
// window (HWND record, methods, add_child_view, close with its callbacks), hidden until shown.
// It ends by its close, by `end_window` (no callbacks), or quietly at cef_shutdown (UI thread).
CEF_SIM_API cef_window_t* make_window(WindowSpec spec = {});
CEF_SIM_API void end_window(cef_window_t* window);

struct BrowserViewSpec {
  cef_browser_view_delegate_t* delegate = nullptr; // one reference handed over; may be null
  cef_client_t* client = nullptr;                  // one reference handed over; may be null
  std::string url = "about:blank";
};
// A browser view without cef_browser_view_create's checks and creation query (UI thread): no
// parent and no browser until a window's add_child_view gives it both, as for any view.
CEF_SIM_API cef_browser_view_t* make_browser_view(BrowserViewSpec spec = {});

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
  cef_resource_type_t resource_type = RT_MAIN_FRAME;        // the app's page by default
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

} // namespace cef_sim
