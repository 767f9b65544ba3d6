// Global functions of the engine's second part (windows, views, browsers, displays, request
// contexts, cookies, images). Until that part exists each one records NotImplemented, releases
// the references it took over, and answers empty, so the runtime links and runs today.
#include "engine.h"
#include "engine_object.h"
#include "runtime_ref.h"

namespace cef_engine {
namespace {

// The common prologue: log, shutdown and thread checks, then the NotImplemented finding.
void enter_unbuilt(const char* function, ThreadRule rule) {
  log_call(function);
  if (engine_phase() == Phase::ShutDown) {
    record(Finding::UseAfterShutdown, function, "", "called after cef_shutdown");
  } else if (rule == ThreadRule::Ui && !on_ui_thread_or_before_initialize()) {
    record(Finding::WrongThread, function, "", "UI function called on another thread");
  }
  record(Finding::NotImplemented, function, "", "not built yet");
}

// An engine object handed over as an argument: its reference is taken over and dropped.
void drop_engine_argument(void* object, const char* function) {
  if (object != nullptr && take_over_argument(object, function)) {
    drop_internal(object);
  }
}

template <class T> void drop_runtime_argument(T* object, const char* function) {
  Held<T>::take_over(object, function);
}

} // namespace
} // namespace cef_engine

using namespace cef_engine;

extern "C" {

cef_window_t* cef_window_create_top_level(cef_window_delegate_t* delegate) {
  const char* fn = "cef_window_create_top_level";
  enter_unbuilt(fn, ThreadRule::Ui);
  drop_runtime_argument(delegate, fn);
  return nullptr;
}

cef_browser_view_t* cef_browser_view_create(cef_client_t* client, const cef_string_t* url,
                                            const cef_browser_settings_t* settings,
                                            cef_dictionary_value_t* extra_info,
                                            cef_request_context_t* request_context,
                                            cef_browser_view_delegate_t* delegate) {
  (void)url;
  (void)settings;
  const char* fn = "cef_browser_view_create";
  enter_unbuilt(fn, ThreadRule::Ui);
  drop_runtime_argument(client, fn);
  drop_engine_argument(extra_info, fn);
  drop_engine_argument(request_context, fn);
  drop_runtime_argument(delegate, fn);
  return nullptr;
}

cef_browser_t* cef_browser_host_create_browser_sync(const cef_window_info_t* window_info,
                                                    cef_client_t* client, const cef_string_t* url,
                                                    const cef_browser_settings_t* settings,
                                                    cef_dictionary_value_t* extra_info,
                                                    cef_request_context_t* request_context) {
  (void)window_info;
  (void)url;
  (void)settings;
  const char* fn = "cef_browser_host_create_browser_sync";
  enter_unbuilt(fn, ThreadRule::Ui);
  drop_runtime_argument(client, fn);
  drop_engine_argument(extra_info, fn);
  drop_engine_argument(request_context, fn);
  return nullptr;
}

cef_display_t* cef_display_get_primary(void) {
  enter_unbuilt("cef_display_get_primary", ThreadRule::Any);
  return nullptr;
}

size_t cef_display_get_count(void) {
  enter_unbuilt("cef_display_get_count", ThreadRule::Any);
  return 0;
}

void cef_display_get_alls(size_t* displays_count, cef_display_t** displays) {
  (void)displays;
  enter_unbuilt("cef_display_get_alls", ThreadRule::Any);
  if (displays_count != nullptr) {
    *displays_count = 0;
  }
}

cef_display_t* cef_display_get_matching_bounds(const cef_rect_t* bounds, int input_pixel_coords) {
  (void)bounds;
  (void)input_pixel_coords;
  enter_unbuilt("cef_display_get_matching_bounds", ThreadRule::Any);
  return nullptr;
}

cef_image_t* cef_image_create(void) {
  enter_unbuilt("cef_image_create", ThreadRule::Any);
  return nullptr;
}

cef_request_context_t* cef_request_context_get_global_context(void) {
  enter_unbuilt("cef_request_context_get_global_context", ThreadRule::Any);
  return nullptr;
}

cef_request_context_t*
cef_request_context_create_context(const cef_request_context_settings_t* settings,
                                   cef_request_context_handler_t* handler) {
  (void)settings;
  const char* fn = "cef_request_context_create_context";
  enter_unbuilt(fn, ThreadRule::Ui);
  drop_runtime_argument(handler, fn);
  return nullptr;
}

cef_cookie_manager_t* cef_cookie_manager_get_global_manager(cef_completion_callback_t* callback) {
  const char* fn = "cef_cookie_manager_get_global_manager";
  enter_unbuilt(fn, ThreadRule::Any);
  drop_runtime_argument(callback, fn);
  return nullptr;
}

} // extern "C"
