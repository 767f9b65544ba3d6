// References the engine holds on objects the runtime implements, and calls into their slots.
//
// Each reference is one `Held` value: taking one over counts it in the ledger (checking the
// object's size and empty slots when the engine first receives it), and dropping it calls the
// object's `release` exactly once. Calls into runtime slots are logged as "cb <type>::<slot>";
// an empty slot is absent: no call, the empty answer.
#pragma once

#include "cef_api/cef_api.h"
#include "core/ledger.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace cef_engine {

// The runtime types the engine holds references on, each with its C name.
#define CEF_ENGINE_RUNTIME_TYPES(X)                                                                \
  X(cef_app_t)                                                                                     \
  X(cef_browser_process_handler_t)                                                                 \
  X(cef_resource_bundle_handler_t)                                                                 \
  X(cef_render_process_handler_t)                                                                  \
  X(cef_task_t)                                                                                    \
  X(cef_client_t)                                                                                  \
  X(cef_window_delegate_t)                                                                         \
  X(cef_browser_view_delegate_t)                                                                   \
  X(cef_request_context_handler_t)                                                                 \
  X(cef_completion_callback_t)                                                                     \
  X(cef_view_delegate_t)                                                                           \
  X(cef_life_span_handler_t)                                                                       \
  X(cef_load_handler_t)                                                                            \
  X(cef_display_handler_t)                                                                         \
  X(cef_request_handler_t)                                                                         \
  X(cef_keyboard_handler_t)                                                                        \
  X(cef_context_menu_handler_t)                                                                    \
  X(cef_permission_handler_t)                                                                      \
  X(cef_download_handler_t)                                                                        \
  X(cef_resource_request_handler_t)                                                                \
  X(cef_resource_handler_t)                                                                        \
  X(cef_scheme_handler_factory_t)                                                                  \
  X(cef_cookie_access_filter_t)                                                                    \
  X(cef_response_filter_t)                                                                         \
  X(cef_cookie_visitor_t)                                                                          \
  X(cef_set_cookie_callback_t)                                                                     \
  X(cef_delete_cookies_callback_t)                                                                 \
  X(cef_dev_tools_message_observer_t)                                                              \
  X(cef_audio_handler_t)                                                                           \
  X(cef_command_handler_t)                                                                         \
  X(cef_dialog_handler_t)                                                                          \
  X(cef_drag_handler_t)                                                                            \
  X(cef_find_handler_t)                                                                            \
  X(cef_focus_handler_t)                                                                           \
  X(cef_frame_handler_t)                                                                           \
  X(cef_jsdialog_handler_t)                                                                        \
  X(cef_print_handler_t)                                                                           \
  X(cef_render_handler_t)

template <class T> constexpr const char* runtime_type_name = nullptr;
#define CEF_ENGINE_TYPE_NAME(type)                                                                 \
  template <> inline constexpr const char* runtime_type_name<type> = #type;
CEF_ENGINE_RUNTIME_TYPES(CEF_ENGINE_TYPE_NAME)
#undef CEF_ENGINE_TYPE_NAME

// Book-keeping behind `Held`; `base` is the object's base, `size` its type's sizeof.
void note_received(const cef_base_ref_counted_t* base, const char* type, std::size_t size,
                   std::string_view function);
void note_dropped(const cef_base_ref_counted_t* base, const char* type, std::uint64_t epoch);

template <class T> class Held {
public:
  Held() = default;
  // Takes over the one reference that came with `object` (null gives an empty Held).
  static Held take_over(T* object, std::string_view function) {
    Held held;
    if (object != nullptr) {
      held.object_ = object;
      held.epoch_ = ledger_epoch();
      note_received(base(object), runtime_type_name<T>, sizeof(T), function);
    }
    return held;
  }
  Held(Held&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), epoch_(other.epoch_) {}
  Held& operator=(Held&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
      epoch_ = other.epoch_;
    }
    return *this;
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases the reference, once.
  void reset() {
    T* object = std::exchange(object_, nullptr);
    if (object == nullptr) {
      return;
    }
    cef_base_ref_counted_t* b = base(object);
    note_dropped(b, runtime_type_name<T>, epoch_);
    log_member_call("cb ", runtime_type_name<T>, "release");
    if (b->release != nullptr) {
      b->release(b);
    }
  }

private:
  static cef_base_ref_counted_t* base(T* object) {
    return reinterpret_cast<cef_base_ref_counted_t*>(object);
  }

  T* object_ = nullptr;
  std::uint64_t epoch_ = 0;
};

// Calls one slot of a runtime object; an empty slot answers the empty value without a call.
template <class T, class F, class... Args>
auto call_slot(T* object, F T::*slot, std::string_view slot_name, std::string_view arguments,
               Args&&... args) {
  using R = std::invoke_result_t<F, T*, Args...>;
  log_member_call("cb ", runtime_type_name<T>, slot_name, arguments);
  F fn = object->*slot;
  if constexpr (std::is_void_v<R>) {
    if (fn != nullptr) {
      fn(object, args...);
    }
  } else {
    return fn != nullptr ? fn(object, args...) : R{};
  }
}

} // namespace cef_engine
