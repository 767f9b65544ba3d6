/* The engine's C API, part 5 of 8: browsers, their hosts and frames, their records, the client
 * and the handlers it hands out. */
#ifndef CEF_API_BROWSER_H
#define CEF_API_BROWSER_H

#include "cef_api/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records ---- */

struct cef_window_info_t {
  /* These records carry no base or function pointers. They are filled field by field and passed by
     pointer, with a size_t first like the object base. */
  size_t size;
  /* ex_style and style take Win32 DWORD window style bits, and menu takes a Win32 HMENU. */
  DWORD ex_style;
  cef_string_t window_name;
  DWORD style;
  cef_rect_t bounds;
  /* parent_window is the host window to embed into, while window, further down, is a separate
     handle field of the same type. */
  cef_window_handle_t parent_window;
  HMENU menu;
  /* These three ints are used as flags, each independent of the others. */
  int windowless_rendering_enabled;
  int shared_texture_enabled;
  int external_begin_frame_enabled;
  cef_window_handle_t window;
  cef_runtime_style_t runtime_style;
};

struct cef_browser_settings_t {
  size_t size;
  int windowless_frame_rate;
  cef_string_t default_encoding;
  /* These three fields are cef_state_t, so a zero-filled record leaves each at STATE_DEFAULT. */
  cef_state_t javascript;
  cef_state_t javascript_close_windows;
  cef_state_t javascript_access_clipboard;
  /* ARGB with alpha in the top byte: 0xFFFFFFFF is opaque white and 0x00FFFFFF is the same colour
     fully transparent. */
  cef_color_t background_color;
};

struct cef_popup_features_t {
  /* Each value is paired with a _set flag because 0 is a valid coordinate or size. x counts only
     when x_set is nonzero, and likewise for y, width and height. */
  int x;
  int x_set;
  int y;
  int y_set;
  int width;
  int width_set;
  int height;
  int height_set;
  int is_popup;
};

struct cef_key_event_t {
  cef_key_event_type_t type;
  uint32_t modifiers;
  int windows_key_code;
  int native_key_code;
  /* One UTF-16 code unit, not a full character. */
  char16_t character;
};

/* ---- engine objects ---- */

struct cef_browser_t {
  /* Every engine object starts with the counting base, so a cef_browser_t pointer converts to the
     base for add_ref and release. Each entry takes the object itself as self. */
  cef_base_ref_counted_t base;
  cef_browser_host_t* (*get_host)(cef_browser_t* self);
  int (*get_identifier)(cef_browser_t* self);
  int (*is_popup)(cef_browser_t* self);
  int (*is_valid)(cef_browser_t* self);
  cef_frame_t* (*get_main_frame)(cef_browser_t* self);
  void (*reload)(cef_browser_t* self);
  void (*go_back)(cef_browser_t* self);
  void (*go_forward)(cef_browser_t* self);
  int (*can_go_back)(cef_browser_t* self);
  int (*can_go_forward)(cef_browser_t* self);
};

struct cef_browser_host_t {
  cef_base_ref_counted_t base;
  cef_window_handle_t (*get_window_handle)(cef_browser_host_t* self);
  int (*try_close_browser)(cef_browser_host_t* self);
  void (*print)(cef_browser_host_t* self);
  void (*set_focus)(cef_browser_host_t* self, int focus);
  void (*set_zoom_level)(cef_browser_host_t* self, double zoom_level);
  /* Answers a cef_registration_t object tied to the observer passed in. */
  cef_registration_t* (*add_dev_tools_message_observer)(cef_browser_host_t* self,
                                                        cef_dev_tools_message_observer_t* observer);
  /* Takes a caller-chosen message_id, the method name and a params dictionary, and answers an int. */
  int (*execute_dev_tools_method)(cef_browser_host_t* self, int message_id,
                                  const cef_string_t* method, cef_dictionary_value_t* params);
};

struct cef_frame_t {
  cef_base_ref_counted_t base;
  int (*is_main)(cef_frame_t* self);
  /* Answers a heap string record that is released with cef_string_userfree_utf16_free; a null
     answer means absent. */
  cef_string_userfree_t (*get_url)(cef_frame_t* self);
  void (*execute_java_script)(cef_frame_t* self, const cef_string_t* code,
                              const cef_string_t* script_url, int start_line);
  void (*load_url)(cef_frame_t* self, const cef_string_t* url);
};

struct cef_menu_model_t {
  cef_base_ref_counted_t base;
  size_t (*get_count)(cef_menu_model_t* self);
  /* index runs from 0 to get_count minus one. */
  int (*remove_at)(cef_menu_model_t* self, size_t index);
};

struct cef_media_access_callback_t {
  cef_base_ref_counted_t base;
  /* allowed_permissions holds CEF_MEDIA_PERMISSION_ bits, for example 1 | 2 = 3 to allow device
     audio and video. */
  void (*cont)(cef_media_access_callback_t* self, uint32_t allowed_permissions);
  void (*cancel)(cef_media_access_callback_t* self);
};

struct cef_permission_prompt_callback_t {
  cef_base_ref_counted_t base;
  void (*cont)(cef_permission_prompt_callback_t* self, cef_permission_request_result_t result);
};

struct cef_download_item_t {
  cef_base_ref_counted_t base;
  /* Both string getters answer heap records to release with cef_string_userfree_utf16_free. */
  cef_string_userfree_t (*get_url)(cef_download_item_t* self);
  int (*is_complete)(cef_download_item_t* self);
  int (*is_canceled)(cef_download_item_t* self);
  cef_string_userfree_t (*get_full_path)(cef_download_item_t* self);
};

struct cef_before_download_callback_t {
  cef_base_ref_counted_t base;
  /* Takes the chosen path and an int for whether to show a dialog. */
  void (*cont)(cef_before_download_callback_t* self, const cef_string_t* download_path,
               int show_dialog);
};

/* Engine objects the runtime only receives and releases, or passes through. */
struct cef_dictionary_value_t {
  /* Only the base is declared for these, so through these headers they can be counted, released or
     handed on, but none of their own methods can be called. */
  cef_base_ref_counted_t base;
};
struct cef_process_message_t {
  cef_base_ref_counted_t base;
};
struct cef_context_menu_params_t {
  cef_base_ref_counted_t base;
};
struct cef_run_context_menu_callback_t {
  cef_base_ref_counted_t base;
};
struct cef_run_quick_menu_callback_t {
  cef_base_ref_counted_t base;
};
struct cef_x509_certificate_t {
  cef_base_ref_counted_t base;
};
struct cef_select_client_certificate_callback_t {
  cef_base_ref_counted_t base;
};
struct cef_auth_callback_t {
  cef_base_ref_counted_t base;
};
struct cef_sslinfo_t {
  cef_base_ref_counted_t base;
};
struct cef_unresponsive_process_callback_t {
  cef_base_ref_counted_t base;
};
struct cef_download_item_callback_t {
  cef_base_ref_counted_t base;
};

/* ---- runtime objects ---- */

/* Handlers the runtime never fills: the client's getters answer null for them. */
struct cef_audio_handler_t {
  /* Each is base only, 40 bytes, as asserted at the end of this header. */
  cef_base_ref_counted_t base;
};
struct cef_command_handler_t {
  cef_base_ref_counted_t base;
};
struct cef_dialog_handler_t {
  cef_base_ref_counted_t base;
};
struct cef_drag_handler_t {
  cef_base_ref_counted_t base;
};
struct cef_find_handler_t {
  cef_base_ref_counted_t base;
};
struct cef_focus_handler_t {
  cef_base_ref_counted_t base;
};
struct cef_frame_handler_t {
  cef_base_ref_counted_t base;
};
struct cef_jsdialog_handler_t {
  cef_base_ref_counted_t base;
};
struct cef_print_handler_t {
  cef_base_ref_counted_t base;
};
struct cef_render_handler_t {
  cef_base_ref_counted_t base;
};

struct cef_client_t {
  /* Eighteen getters plus on_process_message_received make 19 slots: 40 + 8 × 19 = 192, asserted
     below. Slot order is the layout both sides read, so inserting or reordering a getter shifts
     every later slot. */
  cef_base_ref_counted_t base;
  cef_audio_handler_t* (*get_audio_handler)(cef_client_t* self);
  cef_command_handler_t* (*get_command_handler)(cef_client_t* self);
  cef_context_menu_handler_t* (*get_context_menu_handler)(cef_client_t* self);
  cef_dialog_handler_t* (*get_dialog_handler)(cef_client_t* self);
  cef_display_handler_t* (*get_display_handler)(cef_client_t* self);
  cef_download_handler_t* (*get_download_handler)(cef_client_t* self);
  cef_drag_handler_t* (*get_drag_handler)(cef_client_t* self);
  cef_find_handler_t* (*get_find_handler)(cef_client_t* self);
  cef_focus_handler_t* (*get_focus_handler)(cef_client_t* self);
  cef_frame_handler_t* (*get_frame_handler)(cef_client_t* self);
  cef_permission_handler_t* (*get_permission_handler)(cef_client_t* self);
  cef_jsdialog_handler_t* (*get_jsdialog_handler)(cef_client_t* self);
  cef_keyboard_handler_t* (*get_keyboard_handler)(cef_client_t* self);
  cef_life_span_handler_t* (*get_life_span_handler)(cef_client_t* self);
  cef_load_handler_t* (*get_load_handler)(cef_client_t* self);
  cef_print_handler_t* (*get_print_handler)(cef_client_t* self);
  cef_render_handler_t* (*get_render_handler)(cef_client_t* self);
  cef_request_handler_t* (*get_request_handler)(cef_client_t* self);
  int (*on_process_message_received)(cef_client_t* self, cef_browser_t* browser, cef_frame_t* frame,
                                     cef_process_id_t source_process,
                                     cef_process_message_t* message);
};

struct cef_life_span_handler_t {
  cef_base_ref_counted_t base;
  /* window_info, client, settings, extra_info and no_javascript_access are pointers the handler
     may write through. client and extra_info are pointers to object pointers, so a handler can
     substitute objects for the popup. */
  int (*on_before_popup)(cef_life_span_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                         int popup_id, const cef_string_t* target_url,
                         const cef_string_t* target_frame_name,
                         cef_window_open_disposition_t target_disposition, int user_gesture,
                         const cef_popup_features_t* popup_features, cef_window_info_t* window_info,
                         cef_client_t** client, cef_browser_settings_t* settings,
                         cef_dictionary_value_t** extra_info, int* no_javascript_access);
  void (*on_before_popup_aborted)(cef_life_span_handler_t* self, cef_browser_t* browser,
                                  int popup_id);
  void (*on_before_dev_tools_popup)(cef_life_span_handler_t* self, cef_browser_t* browser,
                                    cef_window_info_t* window_info, cef_client_t** client,
                                    cef_browser_settings_t* settings,
                                    cef_dictionary_value_t** extra_info, int* use_default_window);
  void (*on_after_created)(cef_life_span_handler_t* self, cef_browser_t* browser);
  int (*do_close)(cef_life_span_handler_t* self, cef_browser_t* browser);
  void (*on_before_close)(cef_life_span_handler_t* self, cef_browser_t* browser);
};

struct cef_load_handler_t {
  /* Four slots: 40 + 8 × 4 = 72, the literal asserted below. */
  cef_base_ref_counted_t base;
  void (*on_loading_state_change)(cef_load_handler_t* self, cef_browser_t* browser, int is_loading,
                                  int can_go_back, int can_go_forward);
  void (*on_load_start)(cef_load_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                        cef_transition_type_t transition_type);
  void (*on_load_end)(cef_load_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                      int http_status_code);
  void (*on_load_error)(cef_load_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                        cef_errorcode_t error_code, const cef_string_t* error_text,
                        const cef_string_t* failed_url);
};

struct cef_display_handler_t {
  /* Thirteen slots: 40 + 8 × 13 = 144. */
  cef_base_ref_counted_t base;
  void (*on_address_change)(cef_display_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                            const cef_string_t* url);
  void (*on_title_change)(cef_display_handler_t* self, cef_browser_t* browser,
                          const cef_string_t* title);
  void (*on_favicon_urlchange)(cef_display_handler_t* self, cef_browser_t* browser,
                               cef_string_list_t icon_urls);
  void (*on_fullscreen_mode_change)(cef_display_handler_t* self, cef_browser_t* browser,
                                    int fullscreen);
  /* text is the only non-const string parameter in this handler, so a handler may write the
     tooltip text through it. */
  int (*on_tooltip)(cef_display_handler_t* self, cef_browser_t* browser, cef_string_t* text);
  void (*on_status_message)(cef_display_handler_t* self, cef_browser_t* browser,
                            const cef_string_t* value);
  int (*on_console_message)(cef_display_handler_t* self, cef_browser_t* browser,
                            cef_log_severity_t level, const cef_string_t* message,
                            const cef_string_t* source, int line);
  int (*on_auto_resize)(cef_display_handler_t* self, cef_browser_t* browser,
                        const cef_size_t* new_size);
  void (*on_loading_progress_change)(cef_display_handler_t* self, cef_browser_t* browser,
                                     double progress);
  int (*on_cursor_change)(cef_display_handler_t* self, cef_browser_t* browser, void* cursor,
                          int cursor_type);
  void (*on_media_access_change)(cef_display_handler_t* self, cef_browser_t* browser,
                                 int has_video_access, int has_audio_access);
  int (*on_contents_bounds_change)(cef_display_handler_t* self, cef_browser_t* browser,
                                   const cef_rect_t* new_bounds);
  /* The handler writes the rectangle through rect and answers an int. */
  int (*get_root_window_screen_rect)(cef_display_handler_t* self, cef_browser_t* browser,
                                     cef_rect_t* rect);
};

struct cef_request_handler_t {
  /* Eleven slots: 40 + 8 × 11 = 128. */
  cef_base_ref_counted_t base;
  int (*on_before_browse)(cef_request_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                          cef_request_t* request, int user_gesture, int is_redirect);
  int (*on_open_urlfrom_tab)(cef_request_handler_t* self, cef_browser_t* browser,
                             cef_frame_t* frame, const cef_string_t* target_url,
                             cef_window_open_disposition_t target_disposition, int user_gesture);
  /* disable_default_handling is an out parameter the handler may set alongside the handler it
     answers. */
  cef_resource_request_handler_t* (*get_resource_request_handler)(
      cef_request_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
      cef_request_t* request, int is_navigation, int is_download,
      const cef_string_t* request_initiator, int* disable_default_handling);
  int (*get_auth_credentials)(cef_request_handler_t* self, cef_browser_t* browser,
                              const cef_string_t* origin_url, int is_proxy,
                              const cef_string_t* host, int port, const cef_string_t* realm,
                              const cef_string_t* scheme, cef_auth_callback_t* callback);
  int (*on_certificate_error)(cef_request_handler_t* self, cef_browser_t* browser,
                              cef_errorcode_t cert_error, const cef_string_t* request_url,
                              cef_sslinfo_t* ssl_info, cef_callback_t* callback);
  /* certificates points to certificates_count object pointers, indexed 0 to certificates_count
     minus one. */
  int (*on_select_client_certificate)(cef_request_handler_t* self, cef_browser_t* browser,
                                      int is_proxy, const cef_string_t* host, int port,
                                      size_t certificates_count,
                                      cef_x509_certificate_t* const* certificates,
                                      cef_select_client_certificate_callback_t* callback);
  void (*on_render_view_ready)(cef_request_handler_t* self, cef_browser_t* browser);
  int (*on_render_process_unresponsive)(cef_request_handler_t* self, cef_browser_t* browser,
                                        cef_unresponsive_process_callback_t* callback);
  void (*on_render_process_responsive)(cef_request_handler_t* self, cef_browser_t* browser);
  void (*on_render_process_terminated)(cef_request_handler_t* self, cef_browser_t* browser,
                                       cef_termination_status_t status, int error_code,
                                       const cef_string_t* error_string);
  void (*on_document_available_in_main_frame)(cef_request_handler_t* self, cef_browser_t* browser);
};

struct cef_keyboard_handler_t {
  /* Two slots: 40 + 8 × 2 = 56. */
  cef_base_ref_counted_t base;
  /* is_keyboard_shortcut is written through by the handler. os_event is the untyped
     cef_event_handle_t. */
  int (*on_pre_key_event)(cef_keyboard_handler_t* self, cef_browser_t* browser,
                          const cef_key_event_t* event, cef_event_handle_t os_event,
                          int* is_keyboard_shortcut);
  int (*on_key_event)(cef_keyboard_handler_t* self, cef_browser_t* browser,
                      const cef_key_event_t* event, cef_event_handle_t os_event);
};

struct cef_context_menu_handler_t {
  /* Seven slots, counting both the context-menu and quick-menu entries: 40 + 8 × 7 = 96. */
  cef_base_ref_counted_t base;
  void (*on_before_context_menu)(cef_context_menu_handler_t* self, cef_browser_t* browser,
                                 cef_frame_t* frame, cef_context_menu_params_t* params,
                                 cef_menu_model_t* model);
  int (*run_context_menu)(cef_context_menu_handler_t* self, cef_browser_t* browser,
                          cef_frame_t* frame, cef_context_menu_params_t* params,
                          cef_menu_model_t* model, cef_run_context_menu_callback_t* callback);
  /* event_flags holds EVENTFLAG_ bits, for example 6 for shift with control. */
  int (*on_context_menu_command)(cef_context_menu_handler_t* self, cef_browser_t* browser,
                                 cef_frame_t* frame, cef_context_menu_params_t* params,
                                 int command_id, uint32_t event_flags);
  void (*on_context_menu_dismissed)(cef_context_menu_handler_t* self, cef_browser_t* browser,
                                    cef_frame_t* frame);
  int (*run_quick_menu)(cef_context_menu_handler_t* self, cef_browser_t* browser,
                        cef_frame_t* frame, const cef_point_t* location, const cef_size_t* size,
                        int edit_state_flags, cef_run_quick_menu_callback_t* callback);
  int (*on_quick_menu_command)(cef_context_menu_handler_t* self, cef_browser_t* browser,
                               cef_frame_t* frame, int command_id, uint32_t event_flags);
  void (*on_quick_menu_dismissed)(cef_context_menu_handler_t* self, cef_browser_t* browser,
                                  cef_frame_t* frame);
};

struct cef_permission_handler_t {
  /* Three slots: 40 + 8 × 3 = 64. */
  cef_base_ref_counted_t base;
  /* requested_permissions is a set of CEF_MEDIA_PERMISSION_ bits. */
  int (*on_request_media_access_permission)(cef_permission_handler_t* self, cef_browser_t* browser,
                                            cef_frame_t* frame,
                                            const cef_string_t* requesting_origin,
                                            uint32_t requested_permissions,
                                            cef_media_access_callback_t* callback);
  /* prompt_id has the same uint64_t type as in on_dismiss_permission_prompt, so an implementation
     can match a dismissal to its prompt. */
  int (*on_show_permission_prompt)(cef_permission_handler_t* self, cef_browser_t* browser,
                                   uint64_t prompt_id, const cef_string_t* requesting_origin,
                                   uint32_t requested_permissions,
                                   cef_permission_prompt_callback_t* callback);
  void (*on_dismiss_permission_prompt)(cef_permission_handler_t* self, cef_browser_t* browser,
                                       uint64_t prompt_id, cef_permission_request_result_t result);
};

struct cef_download_handler_t {
  /* Three slots, also 64 bytes. */
  cef_base_ref_counted_t base;
  int (*can_download)(cef_download_handler_t* self, cef_browser_t* browser, const cef_string_t* url,
                      const cef_string_t* request_method);
  int (*on_before_download)(cef_download_handler_t* self, cef_browser_t* browser,
                            cef_download_item_t* download_item, const cef_string_t* suggested_name,
                            cef_before_download_callback_t* callback);
  void (*on_download_updated)(cef_download_handler_t* self, cef_browser_t* browser,
                              cef_download_item_t* download_item,
                              cef_download_item_callback_t* callback);
};

/* If a slot is added to cef_client_t without raising this count, the build stops here. */
CEF_STATIC_ASSERT(sizeof(cef_client_t) == CEF_RUNTIME_STRUCT_SIZE(19), "cef_client_t is 192 bytes");
CEF_STATIC_ASSERT(sizeof(cef_life_span_handler_t) == CEF_RUNTIME_STRUCT_SIZE(6),
                  "cef_life_span_handler_t is 88 bytes");
/* 72 is CEF_RUNTIME_STRUCT_SIZE(4) written out. The literals that follow obey the same rule: 13
   slots give 144, 11 give 128, 2 give 56, 7 give 96, and 3 give 64. */
CEF_STATIC_ASSERT(sizeof(cef_load_handler_t) == 72, "cef_load_handler_t is 72 bytes");
CEF_STATIC_ASSERT(sizeof(cef_display_handler_t) == 144, "cef_display_handler_t is 144 bytes");
CEF_STATIC_ASSERT(sizeof(cef_request_handler_t) == 128, "cef_request_handler_t is 128 bytes");
CEF_STATIC_ASSERT(sizeof(cef_keyboard_handler_t) == 56, "cef_keyboard_handler_t is 56 bytes");
CEF_STATIC_ASSERT(sizeof(cef_context_menu_handler_t) == 96,
                  "cef_context_menu_handler_t is 96 bytes");
CEF_STATIC_ASSERT(sizeof(cef_permission_handler_t) == 64, "cef_permission_handler_t is 64 bytes");
CEF_STATIC_ASSERT(sizeof(cef_download_handler_t) == 64, "cef_download_handler_t is 64 bytes");
/* Zero slots give 40, the size of the base itself, which holds for every base-only handler above. */
CEF_STATIC_ASSERT(sizeof(cef_audio_handler_t) == CEF_RUNTIME_STRUCT_SIZE(0),
                  "base-only handlers are the base alone");

/* UI. */
CEF_EXPORT cef_browser_t* cef_browser_host_create_browser_sync(
    const cef_window_info_t* window_info, cef_client_t* client, const cef_string_t* url,
    const cef_browser_settings_t* settings, cef_dictionary_value_t* extra_info,
    cef_request_context_t* request_context);

#ifdef __cplusplus
}
#endif

#endif /* CEF_API_BROWSER_H */
