// Test control's settings and injected failures, read by the engine. Any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cef_engine {

// How the steps of a window's or browser's close run: posted to the UI queue, or inside the
// call that started them when that call is on the UI thread.
enum class CloseMode { Posted, Reentrant };
// How a DevTools method's result reaches the observers.
enum class DevToolsDelivery { Posted, Inside, Never };
// Where a cookie visitor is called: posted to the UI thread, inside the visit call, or on I/O.
enum class CookieVisits { Posted, Inside, Io };
// Whether load events still come at a browser's close, as from a real engine.
enum class LoadEventMode { Quiet, LikeEngine };

// A request to a virtual site and the site's answer.
struct VirtualRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
struct VirtualAnswer {
  int status = 200;
  std::string mime_type = "text/html";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hold = false; // the request waits until its frame navigates again or the browser closes
};
using VirtualSite = std::function<VirtualAnswer(const VirtualRequest&)>;

enum class Injection {
  CommandLineCreate,
  Initialize,
  TaskRunner,
  Posts,
  WindowCreate,
  BrowserViewCreate,
  BrowserCreate,
  ImageCreate,
  AddBitmap,
  GlobalContext,
  CreateContext,
  FactoryRegistration,
  CookieManager,
  DevToolsObserver,
  DevToolsMethod,
  Count
};

// True when an injected failure applies to this call (and uses it up).
bool consume(Injection injection);
void set_injection(Injection injection, unsigned times);

// Test control's process arguments, else /proc/self/cmdline; program first.
std::vector<std::string> process_arguments();
void set_process_arguments_override(std::optional<std::vector<std::string>> arguments);

// Test control's result, else CEF_SIM_SUBPROCESS_RESULT, else 0.
int subprocess_result();
void set_subprocess_result_override(std::optional<int> result);

bool context_initialized_posted();
void set_context_initialized_posted_flag(bool posted);
bool reinitialize_allowed();
void set_reinitialize_allowed(bool allowed);

// Test control's view settings, read by windows and browsers.
struct ViewSettings {
  int inset_left = 8;
  int inset_top = 31;
  int inset_right = 8;
  int inset_bottom = 8;
  bool callbacks_posted = false;
  bool initial_about_blank = false;
  CloseMode close_mode = CloseMode::Posted;
};
ViewSettings view_settings();
// Runs `change` under the control state's lock: it must not call out.
void change_view_settings(const std::function<void(ViewSettings&)>& change);

// Test control's content settings, read by the resource pipeline, cookies and DevTools.
struct ContentSettings {
  int read_size = 65536;
  CookieVisits cookie_visits = CookieVisits::Posted;
  std::map<int, DevToolsDelivery> dev_tools_delivery; // by browser id
  struct Answer {
    bool success = true;
    std::string json;
  };
  std::map<std::string, Answer> dev_tools_answers;                // by method
  std::vector<std::pair<std::string, VirtualSite>> virtual_sites; // by origin
  LoadEventMode load_events = LoadEventMode::Quiet;
};
ContentSettings content_settings();
// Runs `change` under the control state's lock: it must not call out.
void change_content_settings(const std::function<void(ContentSettings&)>& change);

// Load events at a browser's close come as from a real engine (test control's mode).
bool load_events_like_engine();

void reset_control_state();

// Whether records only tests read (request records, every document a page loaded, the
// DevTools log, ended windows and browsers in the registry) are kept: test control's choice
// (on from its reset), else on only with CEF_SIM_EVENT_LOG or CEF_SIM_SCRIPT set. Without them
// memory stays bounded in a long run: only what is still in use is kept.
bool records_kept();
void set_records_kept(bool kept);

// Whether test control reset the engine in this process: its tests run on the simulated
// content backend unless CEF_SIM_CONTENT_BACKEND names another.
bool under_test_control();

} // namespace cef_engine
