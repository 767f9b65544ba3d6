// Global functions not built yet (request contexts and cookies). Each records NotImplemented,
// releases the references it took over, and answers empty, so the runtime links and runs.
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

template <class T> void drop_runtime_argument(T* object, const char* function) {
  Held<T>::take_over(object, function);
}

} // namespace
} // namespace cef_engine

using namespace cef_engine;

extern "C" {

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
