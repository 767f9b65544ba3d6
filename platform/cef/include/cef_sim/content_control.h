// Test control of content, request contexts, cookies, DevTools and renderers. For tests only.
#pragma once

#include "cef_sim/api.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cef_sim {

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
// The page changes its main frame's URL without a new document (posted): a fragment link or
// history.pushState, or with `replace` history.replaceState.
CEF_SIM_API void navigate_within_document(cef_browser_t* browser, std::string url, bool replace);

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

} // namespace cef_sim
