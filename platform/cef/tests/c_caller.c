/* A C caller of the engine: in C any int converts to an enumeration type, so this is how the
 * engine can meet a thread id outside cef_thread_id_t. */
#include "c_caller.h"

int post_task_from_c(int thread_id, cef_task_t* task) {
  return cef_post_task((cef_thread_id_t)thread_id, task);
}
