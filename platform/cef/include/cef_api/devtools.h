/* The engine's C API, part 8 of 8: DevTools message observers and their registrations. */
#ifndef CEF_API_DEVTOOLS_H
#define CEF_API_DEVTOOLS_H

#include "cef_api/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Engine object: its last release ends the registration. */
struct cef_registration_t {
  /* Holds no slots: the only thing a holder can do with it is keep or drop references. */
  cef_base_ref_counted_t base;
};

/* Runtime object. */
struct cef_dev_tools_message_observer_t {
  cef_base_ref_counted_t base;
  /* message is a byte buffer of message_size bytes and not a terminated string; the int result
     tells the engine whether the observer took the message over. */
  int (*on_dev_tools_message)(cef_dev_tools_message_observer_t* self, cef_browser_t* browser,
                              const void* message, size_t message_size);
  /* message_id links the result to the method call that was sent; success is 0 or nonzero, and
     result is result_size raw bytes. */
  void (*on_dev_tools_method_result)(cef_dev_tools_message_observer_t* self, cef_browser_t* browser,
                                     int message_id, int success, const void* result,
                                     size_t result_size);
  /* The event name comes as a string, and its parameters come as params_size raw bytes. */
  void (*on_dev_tools_event)(cef_dev_tools_message_observer_t* self, cef_browser_t* browser,
                             const cef_string_t* method, const void* params, size_t params_size);
  void (*on_dev_tools_agent_attached)(cef_dev_tools_message_observer_t* self,
                                      cef_browser_t* browser);
  void (*on_dev_tools_agent_detached)(cef_dev_tools_message_observer_t* self,
                                      cef_browser_t* browser);
};

/* 80 is the 40-byte base plus five 8-byte slots. */
CEF_STATIC_ASSERT(sizeof(cef_dev_tools_message_observer_t) == CEF_RUNTIME_STRUCT_SIZE(5),
                  "cef_dev_tools_message_observer_t is 80 bytes");

#ifdef __cplusplus
}
#endif

#endif /* CEF_API_DEVTOOLS_H */
