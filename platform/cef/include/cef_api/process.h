/* The engine's C API, part 2 of 8: process start, the application and browser-process
 * handlers, the command line, loop work and shutdown. */
#ifndef CEF_API_PROCESS_H
#define CEF_API_PROCESS_H

#include "cef_api/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Holds only a Windows instance handle, so this layout serves Windows builds. */
struct cef_main_args_t {
  HINSTANCE instance;
};

/* Set size to sizeof this struct; the assert below fixes that at 440. */
struct cef_settings_t {
  size_t size;
  int no_sandbox;
  cef_string_t browser_subprocess_path;
  int multi_threaded_message_loop;
  int external_message_pump;
  int windowless_rendering_enabled;
  int command_line_args_disabled;
  cef_string_t cache_path;
  cef_string_t root_cache_path;
  int persist_session_cookies;
  cef_string_t log_file;
  cef_log_severity_t log_severity;
  int log_items;
  cef_string_t resources_dir_path;
  cef_string_t locales_dir_path;
  int remote_debugging_port;
  /* Pads the record to the size the API version fixes. */
  uint8_t reserved[244];
};

/* Fixing the size at 440 means a new field must shrink reserved by exactly its own bytes, or the
   build stops. */
CEF_STATIC_ASSERT(sizeof(cef_settings_t) == 440, "cef_settings_t is 440 bytes");

/* Engine objects. */

struct cef_command_line_t {
  cef_base_ref_counted_t base;
  void (*init_from_string)(cef_command_line_t* self, const cef_string_t* command_line);
  int (*has_switch)(cef_command_line_t* self, const cef_string_t* name);
  void (*append_switch)(cef_command_line_t* self, const cef_string_t* name);
  void (*append_switch_with_value)(cef_command_line_t* self, const cef_string_t* name,
                                   const cef_string_t* value);
  void (*append_argument)(cef_command_line_t* self, const cef_string_t* argument);
  /* arguments is a list the caller creates and owns; this slot fills it. */
  void (*get_arguments)(cef_command_line_t* self, cef_string_list_t arguments);
};

/* Runtime objects. */

struct cef_app_t {
  cef_base_ref_counted_t base;
  /* process_type tells which kind of process is starting, so one app object can add switches for
     one process kind only. */
  void (*on_before_command_line_processing)(cef_app_t* self, const cef_string_t* process_type,
                                            cef_command_line_t* command_line);
  void (*on_register_custom_schemes)(cef_app_t* self, cef_scheme_registrar_t* registrar);
  cef_resource_bundle_handler_t* (*get_resource_bundle_handler)(cef_app_t* self);
  cef_browser_process_handler_t* (*get_browser_process_handler)(cef_app_t* self);
  cef_render_process_handler_t* (*get_render_process_handler)(cef_app_t* self);
};

struct cef_browser_process_handler_t {
  cef_base_ref_counted_t base;
  void (*on_register_custom_preferences)(cef_browser_process_handler_t* self,
                                         cef_preferences_type_t type,
                                         cef_preference_registrar_t* registrar);
  void (*on_context_initialized)(cef_browser_process_handler_t* self);
  void (*on_before_child_process_launch)(cef_browser_process_handler_t* self,
                                         cef_command_line_t* command_line);
  int (*on_already_running_app_relaunch)(cef_browser_process_handler_t* self,
                                         cef_command_line_t* command_line,
                                         const cef_string_t* current_directory);
  /* Asks the runtime to run cef_do_message_loop_work after delay_ms milliseconds; this matters
     when external_message_pump is set in cef_settings_t. */
  void (*on_schedule_message_pump_work)(cef_browser_process_handler_t* self, int64_t delay_ms);
  cef_client_t* (*get_default_client)(cef_browser_process_handler_t* self);
  cef_request_context_handler_t* (*get_default_request_context_handler)(
      cef_browser_process_handler_t* self);
};

struct cef_resource_bundle_handler_t {
  cef_base_ref_counted_t base;
};

struct cef_render_process_handler_t {
  cef_base_ref_counted_t base;
};

/* 80 is the 40-byte base plus five slots. */
CEF_STATIC_ASSERT(sizeof(cef_app_t) == 80, "cef_app_t is 80 bytes");
/* 96 is the 40-byte base plus seven slots. */
CEF_STATIC_ASSERT(sizeof(cef_browser_process_handler_t) == 96,
                  "cef_browser_process_handler_t is 96 bytes");
/* A size of 0 slots leaves the 40-byte base alone, which matches a struct that holds nothing else. */
CEF_STATIC_ASSERT(sizeof(cef_resource_bundle_handler_t) == CEF_RUNTIME_STRUCT_SIZE(0),
                  "cef_resource_bundle_handler_t is the base alone");
CEF_STATIC_ASSERT(sizeof(cef_render_process_handler_t) == CEF_RUNTIME_STRUCT_SIZE(0),
                  "cef_render_process_handler_t is the base alone");

/* Global functions. */

CEF_EXPORT const char* cef_api_hash(int version, int entry);
/* The usual order is cef_execute_process, then cef_initialize, then repeated
   cef_do_message_loop_work, then cef_shutdown last. */
CEF_EXPORT int cef_execute_process(const cef_main_args_t* args, cef_app_t* application,
                                   void* windows_sandbox_info);
CEF_EXPORT int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings,
                              cef_app_t* application, void* windows_sandbox_info);
CEF_EXPORT void cef_do_message_loop_work(void);
CEF_EXPORT void cef_shutdown(void);
/* Returns an empty command line; fill it with init_from_string or the append slots. */
CEF_EXPORT cef_command_line_t* cef_command_line_create(void);

#ifdef __cplusplus
}
#endif

#endif /* CEF_API_PROCESS_H */
