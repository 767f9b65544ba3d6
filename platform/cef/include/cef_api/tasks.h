/* The engine's C API, part 3 of 8: tasks and task runners. */
#ifndef CEF_API_TASKS_H
#define CEF_API_TASKS_H

#include "cef_api/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runtime object: runs once on the thread it was posted to, then is released. */
struct cef_task_t {
  cef_base_ref_counted_t base;
  void (*execute)(cef_task_t* self);
};

CEF_STATIC_ASSERT(sizeof(cef_task_t) == CEF_RUNTIME_STRUCT_SIZE(1), "cef_task_t is 48 bytes");

/* Engine object. */
struct cef_task_runner_t {
  cef_base_ref_counted_t base;
  int (*post_task)(cef_task_runner_t* self, cef_task_t* task);
};

CEF_EXPORT int cef_post_task(cef_thread_id_t thread_id, cef_task_t* task);
CEF_EXPORT cef_task_runner_t* cef_task_runner_get_for_current_thread(void);

#ifdef __cplusplus
}
#endif

#endif /* CEF_API_TASKS_H */
