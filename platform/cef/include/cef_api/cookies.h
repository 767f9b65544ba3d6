/* The engine's C API, part 7 of 8: cookies. */
#ifndef CEF_API_COOKIES_H
#define CEF_API_COOKIES_H

#include "cef_api/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The strings are stored inline, so each field must be freed or set as a string and not as a bare
   pointer; secure and httponly are 0 or nonzero flags. */
struct cef_cookie_t {
  cef_string_t name;
  cef_string_t value;
  cef_string_t domain;
  cef_string_t path;
  int secure;
  int httponly;
  cef_basetime_t creation;
  cef_basetime_t last_access;
  /* expires counts only when has_expires is nonzero; if it is zero, the cookie has no expiry time. */
  int has_expires;
  cef_basetime_t expires;
  cef_cookie_same_site_t same_site;
  cef_cookie_priority_t priority;
};

/* Engine object. */
struct cef_cookie_manager_t {
  cef_base_ref_counted_t base;
  int (*visit_all_cookies)(cef_cookie_manager_t* self, cef_cookie_visitor_t* visitor);
  /* include_http_only is a 0 or nonzero flag that decides whether cookies marked httponly are
     passed to the visitor. */
  int (*visit_url_cookies)(cef_cookie_manager_t* self, const cef_string_t* url,
                           int include_http_only, cef_cookie_visitor_t* visitor);
  int (*set_cookie)(cef_cookie_manager_t* self, const cef_string_t* url, const cef_cookie_t* cookie,
                    cef_set_cookie_callback_t* callback);
  int (*delete_cookies)(cef_cookie_manager_t* self, const cef_string_t* url,
                        const cef_string_t* cookie_name, cef_delete_cookies_callback_t* callback);
};

/* Runtime objects. */
struct cef_cookie_visitor_t {
  cef_base_ref_counted_t base;
  /* count is this cookie's position in the walk and total is how many there are; writing nonzero
     to delete_cookie removes the cookie just shown, and the int result tells the manager whether
     to go on. */
  int (*visit)(cef_cookie_visitor_t* self, const cef_cookie_t* cookie, int count, int total,
               int* delete_cookie);
};
struct cef_completion_callback_t {
  cef_base_ref_counted_t base;
};
struct cef_set_cookie_callback_t {
  cef_base_ref_counted_t base;
};
struct cef_delete_cookies_callback_t {
  cef_base_ref_counted_t base;
};

/* 48 is the 40-byte base plus the one visit slot. */
CEF_STATIC_ASSERT(sizeof(cef_cookie_visitor_t) == CEF_RUNTIME_STRUCT_SIZE(1),
                  "cef_cookie_visitor_t is 48 bytes");

/* The callback is a slot-less runtime object here, so only its reference count reaches the engine. */
CEF_EXPORT cef_cookie_manager_t*
cef_cookie_manager_get_global_manager(cef_completion_callback_t* callback);

#ifdef __cplusplus
}
#endif

#endif /* CEF_API_COOKIES_H */
