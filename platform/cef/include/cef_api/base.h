/* The engine's C API, part 1 of 8: the reference-counting base, strings, geometry and every
 * constant. Valid C11 and C++20; includes only standard headers and the Win32 stand-in. */
#ifndef CEF_API_BASE_H
#define CEF_API_BASE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CEF_SIM_BUILDING_ENGINE)
/* When CEF_SIM_BUILDING_ENGINE is defined, every function declared with CEF_EXPORT gets default
   symbol visibility, so it stays exported from a shared object even if the build hides symbols by
   default. Otherwise the macro expands to nothing and the declarations are plain prototypes. */
#define CEF_EXPORT __attribute__((visibility("default")))
#else
#define CEF_EXPORT
#endif

/* One assertion spelling for both languages: g++ 12 rejects _Static_assert in C++20. */
#ifdef __cplusplus
#define CEF_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
/* C takes the C11 keyword form. Both spellings stop compilation with the message when the
   condition is false, so every size assertion in these headers works in either language. */
#define CEF_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* Every structure the runtime implements is 40 bytes of base plus 8 per slot, inherited ones
 * included; each header asserts its sizes through this. */
#define CEF_RUNTIME_STRUCT_SIZE(slots) (40 + 8 * (slots))

/* A single integer constant these headers publish. Nothing in them reads it. */
#define CEF_API_VERSION 14400

/* ---- reference counting ---- */

typedef struct cef_base_ref_counted_t {
  /* Because this base is the first member of every object structure below, a pointer to any of
     them converts to a pointer to this base at offset 0. That is how the counting calls reach any
     object. */
  size_t size;
  /* Each counting entry takes the base itself as self, so an implementation recovers its
     containing object by converting self back to the outer structure type. */
  void (*add_ref)(struct cef_base_ref_counted_t* self);
  int (*release)(struct cef_base_ref_counted_t* self);
  int (*has_one_ref)(struct cef_base_ref_counted_t* self);
  int (*has_at_least_one_ref)(struct cef_base_ref_counted_t* self);
} cef_base_ref_counted_t;

/* 40 is one size_t plus four function pointers at 8 bytes each (8 + 4 × 8). It is the 40 in
   CEF_RUNTIME_STRUCT_SIZE, so adding a member here breaks every size assertion built on that
   macro. */
CEF_STATIC_ASSERT(sizeof(cef_base_ref_counted_t) == 40, "cef_base_ref_counted_t is 40 bytes");

/* ---- every record and object type, declared ahead so the headers may name each other ---- */

typedef struct cef_main_args_t cef_main_args_t;
/* Each typedef names an incomplete structure, so any header may pass pointers to it before its
   definition is seen. Taking its size or reaching a member still needs the full definition. */
typedef struct cef_settings_t cef_settings_t;
typedef struct cef_window_info_t cef_window_info_t;
typedef struct cef_browser_settings_t cef_browser_settings_t;
typedef struct cef_request_context_settings_t cef_request_context_settings_t;
typedef struct cef_popup_features_t cef_popup_features_t;
typedef struct cef_key_event_t cef_key_event_t;
typedef struct cef_cookie_t cef_cookie_t;
typedef struct cef_linux_window_properties_t cef_linux_window_properties_t;

/* process.h */
typedef struct cef_app_t cef_app_t;
/* Declared ahead here but defined elsewhere, so only pointers to these types can be used through
   this header. */
typedef struct cef_browser_process_handler_t cef_browser_process_handler_t;
typedef struct cef_resource_bundle_handler_t cef_resource_bundle_handler_t;
typedef struct cef_render_process_handler_t cef_render_process_handler_t;
typedef struct cef_command_line_t cef_command_line_t;
typedef struct cef_scheme_registrar_t cef_scheme_registrar_t;
typedef struct cef_preference_registrar_t cef_preference_registrar_t;
/* tasks.h */
typedef struct cef_task_t cef_task_t;
/* The task types sit apart from the process types so either group can name the other. */
typedef struct cef_task_runner_t cef_task_runner_t;
/* views.h */
typedef struct cef_view_t cef_view_t;
typedef struct cef_panel_t cef_panel_t;
typedef struct cef_window_t cef_window_t;
typedef struct cef_browser_view_t cef_browser_view_t;
typedef struct cef_display_t cef_display_t;
typedef struct cef_image_t cef_image_t;
typedef struct cef_view_delegate_t cef_view_delegate_t;
typedef struct cef_panel_delegate_t cef_panel_delegate_t;
typedef struct cef_window_delegate_t cef_window_delegate_t;
typedef struct cef_browser_view_delegate_t cef_browser_view_delegate_t;
/* browser.h */
typedef struct cef_browser_t cef_browser_t;
/* Defined in browser.h, where the client hands out the handler pointers declared in this group. */
typedef struct cef_browser_host_t cef_browser_host_t;
typedef struct cef_frame_t cef_frame_t;
typedef struct cef_client_t cef_client_t;
typedef struct cef_life_span_handler_t cef_life_span_handler_t;
typedef struct cef_load_handler_t cef_load_handler_t;
typedef struct cef_display_handler_t cef_display_handler_t;
typedef struct cef_request_handler_t cef_request_handler_t;
typedef struct cef_keyboard_handler_t cef_keyboard_handler_t;
typedef struct cef_context_menu_handler_t cef_context_menu_handler_t;
typedef struct cef_permission_handler_t cef_permission_handler_t;
typedef struct cef_download_handler_t cef_download_handler_t;
typedef struct cef_audio_handler_t cef_audio_handler_t;
typedef struct cef_command_handler_t cef_command_handler_t;
typedef struct cef_dialog_handler_t cef_dialog_handler_t;
typedef struct cef_drag_handler_t cef_drag_handler_t;
typedef struct cef_find_handler_t cef_find_handler_t;
typedef struct cef_focus_handler_t cef_focus_handler_t;
typedef struct cef_frame_handler_t cef_frame_handler_t;
typedef struct cef_jsdialog_handler_t cef_jsdialog_handler_t;
typedef struct cef_print_handler_t cef_print_handler_t;
typedef struct cef_render_handler_t cef_render_handler_t;
typedef struct cef_menu_model_t cef_menu_model_t;
typedef struct cef_media_access_callback_t cef_media_access_callback_t;
typedef struct cef_permission_prompt_callback_t cef_permission_prompt_callback_t;
typedef struct cef_download_item_t cef_download_item_t;
typedef struct cef_before_download_callback_t cef_before_download_callback_t;
typedef struct cef_download_item_callback_t cef_download_item_callback_t;
typedef struct cef_dictionary_value_t cef_dictionary_value_t;
typedef struct cef_process_message_t cef_process_message_t;
typedef struct cef_context_menu_params_t cef_context_menu_params_t;
typedef struct cef_run_context_menu_callback_t cef_run_context_menu_callback_t;
typedef struct cef_run_quick_menu_callback_t cef_run_quick_menu_callback_t;
typedef struct cef_x509_certificate_t cef_x509_certificate_t;
typedef struct cef_select_client_certificate_callback_t cef_select_client_certificate_callback_t;
typedef struct cef_auth_callback_t cef_auth_callback_t;
typedef struct cef_sslinfo_t cef_sslinfo_t;
typedef struct cef_unresponsive_process_callback_t cef_unresponsive_process_callback_t;
/* content.h */
typedef struct cef_request_t cef_request_t;
/* Request, response and context types named by the request handler's methods in browser.h. */
typedef struct cef_post_data_t cef_post_data_t;
typedef struct cef_post_data_element_t cef_post_data_element_t;
typedef struct cef_response_t cef_response_t;
typedef struct cef_callback_t cef_callback_t;
typedef struct cef_request_context_t cef_request_context_t;
typedef struct cef_request_context_handler_t cef_request_context_handler_t;
typedef struct cef_resource_request_handler_t cef_resource_request_handler_t;
typedef struct cef_cookie_access_filter_t cef_cookie_access_filter_t;
typedef struct cef_response_filter_t cef_response_filter_t;
typedef struct cef_scheme_handler_factory_t cef_scheme_handler_factory_t;
typedef struct cef_resource_handler_t cef_resource_handler_t;
typedef struct cef_resource_skip_callback_t cef_resource_skip_callback_t;
typedef struct cef_resource_read_callback_t cef_resource_read_callback_t;
/* cookies.h */
typedef struct cef_cookie_manager_t cef_cookie_manager_t;
/* Cookie callbacks are declared ahead like the rest, so only pointers to them can be passed from
   this header. */
typedef struct cef_cookie_visitor_t cef_cookie_visitor_t;
typedef struct cef_completion_callback_t cef_completion_callback_t;
typedef struct cef_set_cookie_callback_t cef_set_cookie_callback_t;
typedef struct cef_delete_cookies_callback_t cef_delete_cookies_callback_t;
/* devtools.h */
typedef struct cef_dev_tools_message_observer_t cef_dev_tools_message_observer_t;
/* cef_registration_t is the type that add_dev_tools_message_observer answers. */
typedef struct cef_registration_t cef_registration_t;

/* ---- strings ---- */

typedef struct cef_string_t {
  /* The text is UTF-16 code units. char16_t comes from <uchar.h> in C and is a built-in type in
     C++, which is why that include is C-only. */
  char16_t* str;
  /* Counts code units, not bytes or characters. A character outside the Basic Multilingual Plane
     takes a surrogate pair, so one such character gives a length of 2. */
  size_t length;
  /* The record carries the function that receives its own buffer pointer, so whoever releases the
     string needs no outside knowledge of how str was allocated. */
  void (*dtor)(char16_t* str);
} cef_string_t;

typedef struct cef_string_utf8_t {
  /* The UTF-8 form. Here length counts bytes, so "é" has length 2 in this record and 1 in
     cef_string_t. */
  char* str;
  size_t length;
  void (*dtor)(char* str);
} cef_string_utf8_t;

/* A heap string record a method answers; null means absent. */
typedef cef_string_t* cef_string_userfree_t;

/* A pointer to a structure that is never defined, so callers can only pass it to the list
   functions. The separate tag types keep a list from being passed where a multimap is wanted. */
typedef struct cef_string_list_opaque* cef_string_list_t;
typedef struct cef_string_multimap_opaque* cef_string_multimap_t;

/* Conversions answer 1, or 0 when the input was ill-formed (its U+FFFD form is written). */
CEF_EXPORT int cef_string_utf8_to_utf16(const char* src, size_t src_len, cef_string_t* output);
/* The reverse direction. The output is a UTF-8 record and the return value follows the same 1-or-0
   rule. */
CEF_EXPORT int cef_string_utf16_to_utf8(const char16_t* src, size_t src_len,
                                        cef_string_utf8_t* output);
/* Clear takes a record whose storage the caller holds. A string answered as cef_string_userfree_t
   is a heap record, so it goes to cef_string_userfree_utf16_free, which takes the record pointer
   itself. */
CEF_EXPORT void cef_string_utf16_clear(cef_string_t* str);
CEF_EXPORT void cef_string_utf8_clear(cef_string_utf8_t* str);
CEF_EXPORT void cef_string_userfree_utf16_free(cef_string_userfree_t str);

CEF_EXPORT cef_string_list_t cef_string_list_alloc(void);
CEF_EXPORT size_t cef_string_list_size(cef_string_list_t list);
/* index runs from 0 to cef_string_list_size minus one. */
CEF_EXPORT int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value);
CEF_EXPORT void cef_string_list_free(cef_string_list_t list);

CEF_EXPORT cef_string_multimap_t cef_string_multimap_alloc(void);
CEF_EXPORT size_t cef_string_multimap_size(cef_string_multimap_t map);
/* key walks every entry by position across the whole map. Use find_count and enumerate to read all
   the values under one key. */
CEF_EXPORT int cef_string_multimap_key(cef_string_multimap_t map, size_t index, cef_string_t* key);
CEF_EXPORT size_t cef_string_multimap_find_count(cef_string_multimap_t map,
                                                 const cef_string_t* key);
/* For a key with three values, find_count answers 3 and value_index 0, 1 and 2 read them in turn. */
CEF_EXPORT int cef_string_multimap_enumerate(cef_string_multimap_t map, const cef_string_t* key,
                                             size_t value_index, cef_string_t* value);
CEF_EXPORT void cef_string_multimap_free(cef_string_multimap_t map);

/* ---- geometry and plain values ---- */

typedef struct cef_rect_t {
  /* Origin plus extent. {10, 20, 100, 50} spans x from 10 to 110 and y from 20 to 70. */
  int x;
  int y;
  int width;
  int height;
} cef_rect_t;

typedef struct cef_size_t {
  int width;
  int height;
} cef_size_t;

typedef struct cef_point_t {
  int x;
  int y;
} cef_point_t;

/* ARGB, 8 bits each. */
typedef uint32_t cef_color_t;

typedef struct cef_basetime_t {
  /* A single int64_t wrapped in a structure, so a time value cannot be passed where a plain
     integer is expected. */
  int64_t val;
} cef_basetime_t;

/* Window handles use the Win32 HWND type from <windows.h>. Event handles are untyped pointers. */
typedef HWND cef_window_handle_t;
typedef void* cef_event_handle_t;

/* ---- constants ---- */

typedef enum cef_thread_id_t { TID_UI = 0 } cef_thread_id_t;

/* The values skip 2, so code mapping severities must use the names rather than treat them as a
   dense range. */
typedef enum cef_log_severity_t {
  LOGSEVERITY_DEFAULT = 0,
  LOGSEVERITY_VERBOSE = 1,
  LOGSEVERITY_WARNING = 3,
  LOGSEVERITY_ERROR = 4
} cef_log_severity_t;

/* DEFAULT is 0, so a zero-filled settings record leaves every cef_state_t field at its default. */
typedef enum cef_state_t { STATE_DEFAULT = 0, STATE_ENABLED = 1, STATE_DISABLED = 2 } cef_state_t;

typedef enum cef_runtime_style_t {
  CEF_RUNTIME_STYLE_DEFAULT = 0,
  CEF_RUNTIME_STYLE_CHROME = 1,
  CEF_RUNTIME_STYLE_ALLOY = 2
} cef_runtime_style_t;

typedef enum cef_return_value_t {
  RV_CANCEL = 0,
  RV_CONTINUE = 1,
  RV_CONTINUE_ASYNC = 2
} cef_return_value_t;

typedef enum cef_termination_status_t {
  TS_ABNORMAL_TERMINATION = 0,
  TS_PROCESS_WAS_KILLED = 1,
  TS_PROCESS_CRASHED = 2,
  TS_PROCESS_OOM = 3,
  TS_LAUNCH_FAILED = 4,
  TS_INTEGRITY_FAILURE = 5,
  /* TS_NUM_VALUES equals the count of the six values before it (0 to 5), so it can serve as an
     array bound. */
  TS_NUM_VALUES = 6
} cef_termination_status_t;

typedef enum cef_key_event_type_t {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN = 1,
  KEYEVENT_KEYUP = 2,
  KEYEVENT_CHAR = 3
} cef_key_event_type_t;

/* Bits of a uint32_t modifier set. */
typedef uint32_t cef_event_flags_t;
/* Flags combine by bitwise OR. Shift with control is 2 | 4 = 6, and bit value 1 has no name here. */
enum {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_SHIFT_DOWN = 2,
  EVENTFLAG_CONTROL_DOWN = 4,
  EVENTFLAG_ALT_DOWN = 8
};

/* Bits of a uint32_t media permission set. */
typedef uint32_t cef_media_access_permission_types_t;
/* Each capture kind has its own bit, so device audio and video together are 1 | 2 = 3. */
enum {
  CEF_MEDIA_PERMISSION_NONE = 0,
  CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE = 1,
  CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE = 2,
  CEF_MEDIA_PERMISSION_DESKTOP_AUDIO_CAPTURE = 4,
  CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE = 8
};

typedef enum cef_permission_request_result_t {
  CEF_PERMISSION_RESULT_ACCEPT = 0,
  CEF_PERMISSION_RESULT_DENY = 1,
  CEF_PERMISSION_RESULT_DISMISS = 2,
  CEF_PERMISSION_RESULT_IGNORE = 3
} cef_permission_request_result_t;

typedef enum cef_postdataelement_type_t {
  PDE_TYPE_EMPTY = 0,
  PDE_TYPE_BYTES = 1,
  PDE_TYPE_FILE = 2
} cef_postdataelement_type_t;

typedef enum cef_color_type_t { CEF_COLOR_TYPE_RGBA_8888 = 0 } cef_color_type_t;

typedef enum cef_alpha_type_t {
  CEF_ALPHA_TYPE_OPAQUE = 0,
  CEF_ALPHA_TYPE_PREMULTIPLIED = 1
} cef_alpha_type_t;

typedef enum cef_transition_type_t {
  TT_LINK = 0,
  TT_EXPLICIT = 1,
  TT_RELOAD = 2
} cef_transition_type_t;

typedef enum cef_errorcode_t {
  ERR_NONE = 0,
  /* Failures are negative and only ERR_NONE is 0, so a test for an error must not treat 0 as a
     failure. */
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_CONNECTION_REFUSED = -102,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_UNKNOWN_URL_SCHEME = -302
} cef_errorcode_t;

typedef enum cef_window_open_disposition_t {
  CEF_WOD_UNKNOWN = 0,
  CEF_WOD_NEW_FOREGROUND_TAB = 1,
  CEF_WOD_NEW_POPUP = 2,
  CEF_WOD_NEW_WINDOW = 3
} cef_window_open_disposition_t;

typedef enum cef_show_state_t {
  CEF_SHOW_STATE_NORMAL = 0,
  CEF_SHOW_STATE_MINIMIZED = 1,
  CEF_SHOW_STATE_MAXIMIZED = 2,
  CEF_SHOW_STATE_FULLSCREEN = 3
} cef_show_state_t;

typedef enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER = 1 } cef_process_id_t;

typedef enum cef_preferences_type_t {
  CEF_PREFERENCES_TYPE_GLOBAL = 0,
  CEF_PREFERENCES_TYPE_REQUEST_CONTEXT = 1
} cef_preferences_type_t;

/* What a request is for, as the engine's request object tells it. */
typedef enum cef_resource_type_t {
  RT_MAIN_FRAME = 0,
  /* Values after RT_MAIN_FRAME count up implicitly from 0, so RT_SUB_FRAME is 1 and
     RT_PLUGIN_RESOURCE is 17. */
  RT_SUB_FRAME,
  RT_STYLESHEET,
  RT_SCRIPT,
  RT_IMAGE,
  RT_FONT_RESOURCE,
  RT_SUB_RESOURCE,
  RT_OBJECT,
  RT_MEDIA,
  RT_WORKER,
  RT_SHARED_WORKER,
  RT_PREFETCH,
  RT_FAVICON,
  RT_XHR,
  RT_PING,
  RT_SERVICE_WORKER,
  RT_CSP_REPORT,
  RT_PLUGIN_RESOURCE,
  /* Set explicitly to 19, which leaves 18 unnamed. The next name follows as 20. Inserting a name
     above this line shifts the implicit values before it but not this one or the next. */
  RT_NAVIGATION_PRELOAD_MAIN_FRAME = 19,
  RT_NAVIGATION_PRELOAD_SUB_FRAME
} cef_resource_type_t;

typedef enum cef_urlrequest_status_t {
  UR_UNKNOWN = 0,
  UR_SUCCESS = 1,
  /* There is no value 2. */
  UR_CANCELED = 3,
  UR_FAILED = 4
} cef_urlrequest_status_t;

typedef enum cef_cookie_same_site_t {
  CEF_COOKIE_SAME_SITE_UNSPECIFIED = 0,
  CEF_COOKIE_SAME_SITE_NO_RESTRICTION = 1,
  CEF_COOKIE_SAME_SITE_LAX_MODE = 2,
  CEF_COOKIE_SAME_SITE_STRICT_MODE = 3
} cef_cookie_same_site_t;

typedef enum cef_cookie_priority_t {
  /* LOW is −1, so this enumeration needs a signed underlying type and its values do not run from
     0. */
  CEF_COOKIE_PRIORITY_LOW = -1,
  CEF_COOKIE_PRIORITY_MEDIUM = 0,
  CEF_COOKIE_PRIORITY_HIGH = 1
} cef_cookie_priority_t;

#ifdef __cplusplus
}
#endif

#endif /* CEF_API_BASE_H */
