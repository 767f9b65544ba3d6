// Test control, part 2: stand-alone engine objects for slot-level tests. Each one is the same
// kind of object the engine hands out (page_objects, request_objects, browsers), watched so
// that every call on it is recorded, with its one reference moved over to the test.
#include "browser/browser_objects.h"
#include "browser/browser_state.h"
#include "browser/close.h"
#include "browser/content_backend.h"
#include "browser/page_objects.h"
#include "browser/request_objects.h"
#include "cef_sim/control.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/geometry.h"
#include "core/object_watch.h"
#include "views/browser_view.h"
#include "views/display.h"
#include "views/registry.h"
#include "views/window.h"

namespace cef_sim {

using namespace cef_engine;

namespace {

// A browser without a window: its main frame shows `url` (none: get_url answers null)
// without a request; `id` 0 takes the next id. The engine keeps its references until
// end_standalone_browser or cef_shutdown (no finding then).
std::shared_ptr<BrowserState> create_standalone_browser(BrowserParams params, int id, bool host,
                                                        std::optional<std::string> url) {
  // An id of 0 keeps whatever id new_browser assigned; any other id overwrites it.
  std::shared_ptr<BrowserState> b = new_browser(std::move(params));
  if (id != 0) {
    b->id = id;
  }
  // The standalone flag is what end_browser, make_frame and end_standalone_browser check before
  // acting on this browser.
  b->standalone = true;
  b->renderer_live = true;
  // Both the host pointer and the reference that keeps it alive are dropped, so the browser has no
  // host at all.
  if (!host) {
    b->host = nullptr;
    b->keep_host.reset();
  }
  {
    // The URL fields are set under the browser mutex. When no URL is given, only url_absent is
    // set. Otherwise the main frame URL, the browser URL and a one-entry history all hold the same
    // text.
    MutexLock lock(b->mutex);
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

void end_standalone_browser(const std::shared_ptr<BrowserState>& b) {
  {
    // Ends a browser at most once: a browser that is not stand-alone, or one already Closed,
    // returns here. Life is set under the lock, but objects are released after the lock is
    // dropped.
    MutexLock lock(b->mutex);
    if (!b->standalone || b->life == Life::Closed) {
      return;
    }
    b->life = Life::Closed;
  }
  release_browser_objects(b);
}

// Watches a new engine object and turns its maker's internal reference into the test's.
template <class T> T* hand_to_test(T* object) {
  // A maker that failed gives null, which passes straight back to the caller without being
  // watched.
  if (object == nullptr) {
    return nullptr;
  }
  // The external reference is added before the internal one is dropped, so the object is never
  // left with no reference between the two steps.
  watch_object(object);
  add_external(object);
  drop_internal(object);
  return object;
}

// Bytes carry their data in the second field and files carry it as the path in the third. Missing,
// and any value not listed, falls out of the switch and becomes an element flagged missing.
PostElement post_element(const PostElementSpec& spec) {
  switch (spec.kind) {
  case PostElementSpec::Kind::Bytes:
    return {PDE_TYPE_BYTES, spec.data, {}};
  case PostElementSpec::Kind::File:
    return {PDE_TYPE_FILE, {}, spec.data};
  case PostElementSpec::Kind::Empty:
    return {PDE_TYPE_EMPTY, {}, {}};
  case PostElementSpec::Kind::Missing:
    break;
  }
  PostElement missing;
  missing.missing = true;
  return missing;
}

// Linear scan over every browser the engine lists.
bool browser_id_in_use(int id) {
  for (const auto& b : all_browsers()) {
    if (b->id == id) {
      return true;
    }
  }
  return false;
}

} // namespace

std::optional<std::vector<std::string>> object_calls(const void* object) {
  return watched_calls(object);
}

cef_browser_t* make_browser(BrowserSpec spec) {
  log_call("cef_sim::make_browser", std::to_string(spec.id));
  // The client is taken over before the id is checked, so a refused call has still taken the
  // client from the test.
  Held<cef_client_t> client = Held<cef_client_t>::take_over(spec.client, "make_browser");
  // Negative ids are refused, and 0 means the next free id. A nonzero id must be unused: if
  // browser 5 exists, asking for id 5 records BadArgument and returns null.
  if (spec.id < 0 || (spec.id != 0 && browser_id_in_use(spec.id))) {
    record(cef_engine::Finding::BadArgument, "make_browser", "cef_browser_t",
           "browser id " + std::to_string(spec.id) + " is in use or negative");
    return nullptr;
  }
  BrowserParams params;
  params.client = std::move(client);
  params.popup = spec.popup;
  std::shared_ptr<BrowserState> b =
      create_standalone_browser(std::move(params), spec.id, spec.host, std::move(spec.url));
  cef_browser_t* browser = b->browser;
  // Only the browser object is watched and given to the test here. Unlike hand_to_test, no
  // internal reference is dropped, since the engine keeps its own until the browser ends.
  watch_object(browser);
  add_external(browser);
  // With valid false, the browser is made and ended at once, so the test holds a handle to a
  // closed browser.
  if (!spec.valid) {
    end_standalone_browser(b);
  }
  return browser;
}

void end_browser(cef_browser_t* browser) {
  log_call("cef_sim::end_browser");
  std::shared_ptr<BrowserState> b = browser_state(browser);
  if (!b || !b->standalone) {
    record(cef_engine::Finding::BadArgument, "end_browser", "cef_browser_t",
           "not a stand-alone browser");
    return;
  }
  end_standalone_browser(b);
}

cef_frame_t* make_frame(cef_browser_t* browser) {
  log_call("cef_sim::make_frame");
  std::shared_ptr<BrowserState> b = browser_state(browser);
  if (!b || !b->standalone) {
    record(cef_engine::Finding::BadArgument, "make_frame", "cef_browser_t",
           "not a stand-alone browser");
    return nullptr;
  }
  MutexLock lock(b->mutex);
  // A closed browser gives null without a finding. The lock is held while the main frame is
  // watched and handed out.
  if (b->life == Life::Closed) {
    return nullptr;
  }
  watch_object(b->main_frame);
  return give_answer(b->main_frame);
}

cef_window_t* make_window(WindowSpec spec) {
  log_call("cef_sim::make_window", rect_text(spec.bounds));
  // The delegate is taken over before the UI-thread check, so it has been taken even when null is
  // returned.
  Held<cef_window_delegate_t> delegate =
      Held<cef_window_delegate_t>::take_over(spec.delegate, "make_window");
  if (!enter_ui_function("make_window")) {
    return nullptr;
  }
  cef_window_t* window = create_standalone_window(std::move(delegate), spec.bounds, spec.frameless);
  watch_object(window);
  return give_answer(window);
}

void end_window(cef_window_t* window) {
  log_call("cef_sim::end_window");
  std::shared_ptr<WindowState> w = window_state(window);
  if (!w || !w->standalone) {
    record(cef_engine::Finding::BadArgument, "end_window", "cef_window_t",
           "not a stand-alone window");
    return;
  }
  // A window already Closed is left alone, so ending a window twice does nothing more.
  if (w->life != Life::Closed) {
    destroy_window_quietly(w);
  }
}

cef_browser_view_t* make_browser_view(BrowserViewSpec spec) {
  log_call("cef_sim::make_browser_view", spec.url);
  BrowserParams params;
  // The client and delegate are both taken over before the UI-thread check, as in make_window.
  params.client = Held<cef_client_t>::take_over(spec.client, "make_browser_view");
  Held<cef_browser_view_delegate_t> delegate =
      Held<cef_browser_view_delegate_t>::take_over(spec.delegate, "make_browser_view");
  if (!enter_ui_function("make_browser_view")) {
    return nullptr;
  }
  params.url = to_utf16(spec.url);
  cef_browser_view_t* view = create_browser_view(std::move(params), std::move(delegate));
  watch_object(view);
  return view; // its creation reference is the test's
}

cef_request_t* make_request(RequestSpec spec) {
  RequestData data;
  // An absent URL is stored as empty text with url_absent set, so a request with no URL stays
  // distinct from one with an empty URL.
  data.url = spec.url.value_or("");
  data.url_absent = !spec.url.has_value();
  data.method = std::move(spec.method);
  data.headers = std::move(spec.headers);
  data.resource_type = spec.resource_type;
  if (spec.post) {
    // Any post list, even an empty one, gives the request a post body; no list gives none.
    data.post.emplace();
    for (const PostElementSpec& element : *spec.post) {
      data.post->push_back(post_element(element));
    }
  }
  return hand_to_test(new_request_object(std::move(data)));
}

cef_response_t* make_response() {
  return hand_to_test(new_response_object(std::make_shared<ResponseLog>()));
}

cef_callback_t* make_callback() {
  return hand_to_test(new_callback_object({}));
}

cef_menu_model_t* make_menu_model(std::vector<std::string> labels) {
  auto box = std::make_shared<MenuBox>();
  {
    MutexLock lock(box->mutex);
    // Menu ids start at 1 and follow label order: {"Copy", "Paste"} gives ids 1 and 2.
    int id = 1;
    for (std::string& label : labels) {
      box->entries.push_back({id++, std::move(label)});
    }
  }
  return hand_to_test(new_menu_model(std::move(box)));
}

cef_context_menu_params_t* make_context_menu_params() {
  return hand_to_test(new_context_menu_params());
}

cef_media_access_callback_t* make_media_access_callback(std::uint32_t requested) {
  MediaHooks hooks;
  hooks.requested = requested;
  return hand_to_test(new_media_callback(std::move(hooks)));
}

cef_permission_prompt_callback_t* make_permission_prompt_callback() {
  return hand_to_test(new_prompt_callback({}));
}

cef_download_item_t* make_download_item(DownloadItemSpec spec) {
  DownloadItemValues values;
  values.url = std::move(spec.url);
  values.complete = spec.complete;
  values.canceled = spec.canceled;
  values.full_path = std::move(spec.full_path);
  return hand_to_test(new_download_item(std::move(values)));
}

cef_before_download_callback_t* make_before_download_callback() {
  return hand_to_test(new_before_download_callback({}));
}

cef_download_item_callback_t* make_download_item_callback() {
  // make_base_object already watches the object and hands it to the test.
  return static_cast<cef_download_item_callback_t*>(
      make_base_object("cef_download_item_callback_t"));
}

cef_display_t* make_display(std::size_t index) {
  cef_display_t* display = display_object(index); // already the test's reference
  // An index with no display gives null, which is returned unwatched.
  if (display != nullptr) {
    watch_object(display);
  }
  return display;
}

cef_x509_certificate_t* make_certificate() {
  return static_cast<cef_x509_certificate_t*>(make_base_object("cef_x509_certificate_t"));
}

cef_process_message_t* make_process_message() {
  return static_cast<cef_process_message_t*>(make_base_object("cef_process_message_t"));
}

cef_dictionary_value_t* make_dictionary() {
  return static_cast<cef_dictionary_value_t*>(make_base_object("cef_dictionary_value_t"));
}

void* make_base_object(const std::string& type) {
  void* object = new_base_object(type);
  // A type the engine cannot make as a base-only object records BadArgument; hand_to_test then
  // passes the null back.
  if (object == nullptr) {
    record(cef_engine::Finding::BadArgument, "make_base_object", type,
           "not a base-only engine type");
  }
  return hand_to_test(object);
}

} // namespace cef_sim
