/* The engine's C API, part 6 of 8: requests, responses, callbacks, resource handlers, the scheme
 * handler factory and request contexts. */
#ifndef CEF_API_CONTENT_H
#define CEF_API_CONTENT_H

#include "cef_api/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Passed by pointer to cef_request_context_create_context. The size field comes first so a
   versioned record can tell its receiver how many bytes the caller filled; set it to sizeof this
   struct before filling the rest. */
struct cef_request_context_settings_t {
  size_t size;
  cef_string_t cache_path;
  int persist_session_cookies;
  cef_string_t accept_language_list;
};

/* ---- engine objects ---- */

struct cef_request_t {
  /* The reference-count header must stay the first member: C puts it at offset zero, so a pointer
     to the request is also a pointer to its base, and generic add-ref and release code can work on
     it without knowing the type. */
  cef_base_ref_counted_t base;
  /* A userfree string is owned by the caller, who must free it after reading; get_method and
     get_url follow the same rule. */
  cef_string_userfree_t (*get_url)(cef_request_t* self);
  cef_string_userfree_t (*get_method)(cef_request_t* self);
  cef_post_data_t* (*get_post_data)(cef_request_t* self);
  /* The caller creates and owns header_map; this slot only fills it, so the map outlives the call
     and must be freed by whoever made it. */
  void (*get_header_map)(cef_request_t* self, cef_string_multimap_t header_map);
  cef_resource_type_t (*get_resource_type)(cef_request_t* self);
};

struct cef_post_data_t {
  cef_base_ref_counted_t base;
  /* Call this first to size the array that get_elements fills. */
  size_t (*get_element_count)(cef_post_data_t* self);
  /* elements_count is in and out: on entry it gives how many pointers the elements array can hold,
     and on return how many were written. For example, if get_element_count gives 3, allocate 3
     pointers and pass a count of 3. */
  void (*get_elements)(cef_post_data_t* self, size_t* elements_count,
                       cef_post_data_element_t** elements);
};

struct cef_post_data_element_t {
  cef_base_ref_counted_t base;
  cef_postdataelement_type_t (*get_type)(cef_post_data_element_t* self);
  cef_string_userfree_t (*get_file)(cef_post_data_element_t* self);
  /* Gives the buffer size to pass to get_bytes; get_bytes returns how many bytes it copied, never
     more than its size argument. */
  size_t (*get_bytes_count)(cef_post_data_element_t* self);
  size_t (*get_bytes)(cef_post_data_element_t* self, size_t size, void* bytes);
};

struct cef_response_t {
  cef_base_ref_counted_t base;
  void (*set_status)(cef_response_t* self, int status);
  void (*set_mime_type)(cef_response_t* self, const cef_string_t* mime_type);
  /* overwrite is a 0 or nonzero flag that decides whether a header already stored under the same
     name is replaced. */
  void (*set_header_by_name)(cef_response_t* self, const cef_string_t* name,
                             const cef_string_t* value, int overwrite);
};

struct cef_callback_t {
  cef_base_ref_counted_t base;
  /* A deferred step ends with one of these two calls: cont lets the request go on, and cancel
     stops it. */
  void (*cont)(cef_callback_t* self);
  void (*cancel)(cef_callback_t* self);
};

struct cef_request_context_t {
  cef_base_ref_counted_t base;
  cef_string_userfree_t (*get_cache_path)(cef_request_context_t* self);
  /* The int result reports whether registration worked. Each request that matches scheme_name and
     domain_name then reaches the factory's create slot, which returns the cef_resource_handler_t
     that serves the request. */
  int (*register_scheme_handler_factory)(cef_request_context_t* self,
                                         const cef_string_t* scheme_name,
                                         const cef_string_t* domain_name,
                                         cef_scheme_handler_factory_t* factory);
};

/* Holds only the reference-count header, so code can pass it on and add or release references but
   has no slot to call; the read callback below is the same. */
struct cef_resource_skip_callback_t {
  cef_base_ref_counted_t base;
};
struct cef_resource_read_callback_t {
  cef_base_ref_counted_t base;
};

/* ---- runtime objects ---- */

struct cef_request_context_handler_t {
  /* Has no method slots, so the engine finds nothing in it but reference counting; the two filters
     below are the same. */
  cef_base_ref_counted_t base;
};
struct cef_cookie_access_filter_t {
  cef_base_ref_counted_t base;
};
struct cef_response_filter_t {
  cef_base_ref_counted_t base;
};

/* The engine reads these eight slots by their offsets, so they must stay in this order and each
   one must be filled in the table the runtime builds. */
struct cef_resource_request_handler_t {
  cef_base_ref_counted_t base;
  cef_cookie_access_filter_t* (*get_cookie_access_filter)(cef_resource_request_handler_t* self,
                                                          cef_browser_t* browser,
                                                          cef_frame_t* frame,
                                                          cef_request_t* request);
  /* The callback allows the decision to come later through its cont or cancel slot instead of only
     through the return value. */
  cef_return_value_t (*on_before_resource_load)(cef_resource_request_handler_t* self,
                                                cef_browser_t* browser, cef_frame_t* frame,
                                                cef_request_t* request, cef_callback_t* callback);
  cef_resource_handler_t* (*get_resource_handler)(cef_resource_request_handler_t* self,
                                                  cef_browser_t* browser, cef_frame_t* frame,
                                                  cef_request_t* request);
  /* new_url is writable, so the handler can read the redirect target and replace it before the
     engine follows it. */
  void (*on_resource_redirect)(cef_resource_request_handler_t* self, cef_browser_t* browser,
                               cef_frame_t* frame, cef_request_t* request, cef_response_t* response,
                               cef_string_t* new_url);
  int (*on_resource_response)(cef_resource_request_handler_t* self, cef_browser_t* browser,
                              cef_frame_t* frame, cef_request_t* request, cef_response_t* response);
  cef_response_filter_t* (*get_resource_response_filter)(cef_resource_request_handler_t* self,
                                                         cef_browser_t* browser, cef_frame_t* frame,
                                                         cef_request_t* request,
                                                         cef_response_t* response);
  void (*on_resource_load_complete)(cef_resource_request_handler_t* self, cef_browser_t* browser,
                                    cef_frame_t* frame, cef_request_t* request,
                                    cef_response_t* response, cef_urlrequest_status_t status,
                                    int64_t received_content_length);
  /* allow_os_execution is an out flag: the handler writes nonzero to let the operating system open
     a URL the engine cannot handle itself. */
  void (*on_protocol_execution)(cef_resource_request_handler_t* self, cef_browser_t* browser,
                                cef_frame_t* frame, cef_request_t* request,
                                int* allow_os_execution);
};

struct cef_scheme_handler_factory_t {
  cef_base_ref_counted_t base;
  cef_resource_handler_t* (*create)(cef_scheme_handler_factory_t* self, cef_browser_t* browser,
                                    cef_frame_t* frame, const cef_string_t* scheme_name,
                                    cef_request_t* request);
};

struct cef_resource_handler_t {
  cef_base_ref_counted_t base;
  /* handle_request is an out flag that says whether open decided now; callback lets open finish
     later by calling cont or cancel. */
  int (*open)(cef_resource_handler_t* self, cef_request_t* request, int* handle_request,
              cef_callback_t* callback);
  int (*process_request)(cef_resource_handler_t* self, cef_request_t* request,
                         cef_callback_t* callback);
  /* Fills the response and reports the body length through response_length, or a target through
     redirect_url to send the request elsewhere. */
  void (*get_response_headers)(cef_resource_handler_t* self, cef_response_t* response,
                               int64_t* response_length, cef_string_t* redirect_url);
  int (*skip)(cef_resource_handler_t* self, int64_t bytes_to_skip, int64_t* bytes_skipped,
              cef_resource_skip_callback_t* callback);
  int (*read)(cef_resource_handler_t* self, void* data_out, int bytes_to_read, int* bytes_read,
              cef_resource_read_callback_t* callback);
  /* Unlike read, this slot takes the general cef_callback_t, which has cont and cancel slots. */
  int (*read_response)(cef_resource_handler_t* self, void* data_out, int bytes_to_read,
                       int* bytes_read, cef_callback_t* callback);
  void (*cancel)(cef_resource_handler_t* self);
};

/* 104 is the 40-byte base plus eight 8-byte function pointers, so adding or removing a slot stops
   the build instead of moving the offsets the engine reads. */
CEF_STATIC_ASSERT(sizeof(cef_resource_request_handler_t) == 104,
                  "cef_resource_request_handler_t is 104 bytes");
/* The message's figures fit a 40-byte base plus 8 bytes per slot: 1 slot gives 48, and 7 slots
   give the 96 checked next. */
CEF_STATIC_ASSERT(sizeof(cef_scheme_handler_factory_t) == CEF_RUNTIME_STRUCT_SIZE(1),
                  "cef_scheme_handler_factory_t is 48 bytes");
CEF_STATIC_ASSERT(sizeof(cef_resource_handler_t) == CEF_RUNTIME_STRUCT_SIZE(7),
                  "cef_resource_handler_t is 96 bytes");

/* Returns the shared context. cef_request_context_create_context makes a separate one from the
   settings record and an optional handler. */
CEF_EXPORT cef_request_context_t* cef_request_context_get_global_context(void);
/* UI. */
CEF_EXPORT cef_request_context_t*
cef_request_context_create_context(const cef_request_context_settings_t* settings,
                                   cef_request_context_handler_t* handler);

#ifdef __cplusplus
}
#endif

#endif /* CEF_API_CONTENT_H */
