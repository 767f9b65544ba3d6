/*
 * Builds an engine permission handler whose two callbacks decide by the requesting origin: an
 * origin matching the stored host list and scheme gets what it asked for, and any other is
 * refused. The hosts and scheme live as the payload of the block made by make_handler, and each
 * callback reaches them through PermissionHandler::of(self). Each callback adopts its callback
 * reference before anything else, so that reference is released on every return path.
 */
#include "runtime/cef_impl/permission_handler.h"

#include "runtime/cef_impl/app_url.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"

#include <utility>

namespace runtime {
namespace {

struct PermissionPayload {
  std::vector<std::string> custom_hosts;
  std::string custom_scheme;
};

using PermissionHandler = HandlerBlock<cef_permission_handler_t, PermissionPayload>;

// Either capture bit in a request from an own origin leads to granting the whole requested mask
// below.
constexpr std::uint32_t kDeviceCapture =
    CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE | CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE;

// A null origin counts as foreign, so media requests get NONE and prompts are denied.
bool is_own_origin(const PermissionPayload& p, const cef_string_t* origin) {
  if (origin == nullptr) {
    return false;
  }
  return matches_url_list(read_engine_string(origin), p.custom_hosts, p.custom_scheme).has_value();
}

int on_request_media_access_permission(cef_permission_handler_t* self, cef_browser_t* browser,
                                       cef_frame_t* frame, const cef_string_t* requesting_origin,
                                       uint32_t requested_permissions,
                                       cef_media_access_callback_t* callback) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned_callback = EngineRef<cef_media_access_callback_t>::adopt(callback);
  release_arguments(frame, browser);
  if (!owned_callback) {
    return 0;
  }
  if (!is_own_origin(PermissionHandler::of(self)->payload, requesting_origin)) {
    // Foreign origins are answered with NONE right away, and 1 is returned because the callback
    // has been run.
    call_method(owned_callback.get(), &cef_media_access_callback_t::cont,
                static_cast<uint32_t>(CEF_MEDIA_PERMISSION_NONE));
    return 1;
  }
  if ((requested_permissions & kDeviceCapture) == 0) {
    return 0; // no microphone or camera: the engine's default
  }
  // The whole requested mask is passed back, including any bits beyond audio and video capture.
  call_method(owned_callback.get(), &cef_media_access_callback_t::cont, requested_permissions);
  return 1;
}

int on_show_permission_prompt(cef_permission_handler_t* self, cef_browser_t* browser,
                              uint64_t /*prompt_id*/, const cef_string_t* requesting_origin,
                              uint32_t /*requested_permissions*/,
                              cef_permission_prompt_callback_t* callback) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned_callback = EngineRef<cef_permission_prompt_callback_t>::adopt(callback);
  release_arguments(browser);
  if (!owned_callback) {
    return 0;
  }
  // Unlike media access, every prompt gets an answer: accept for own origins, deny for all others,
  // whatever permissions it names.
  const cef_permission_request_result_t result =
      is_own_origin(PermissionHandler::of(self)->payload, requesting_origin)
          ? CEF_PERMISSION_RESULT_ACCEPT
          : CEF_PERMISSION_RESULT_DENY;
  call_method(owned_callback.get(), &cef_permission_prompt_callback_t::cont, result);
  return 1;
}

} // namespace

cef_permission_handler_t* make_permission_handler(std::vector<std::string> custom_hosts,
                                                  std::string custom_scheme) {
  cef_permission_handler_t slots{};
  slots.on_request_media_access_permission = &on_request_media_access_permission;
  slots.on_show_permission_prompt = &on_show_permission_prompt;
  // A generic release callback fills the dismissal slot, since the payload keeps no per-prompt
  // state to clear.
  slots.on_dismiss_permission_prompt =
      &default_release_callback<cef_permission_handler_t, cef_browser_t, uint64_t,
                                cef_permission_request_result_t>;
  return make_handler(slots, PermissionPayload{std::move(custom_hosts), std::move(custom_scheme)});
}

} // namespace runtime
