/* Calls into the engine made from C, for what a C++ test cannot express. */
#ifndef CEF_TEST_C_CALLER_H
#define CEF_TEST_C_CALLER_H

#include "cef_api/cef_api.h"

#ifdef __cplusplus
extern "C" {
#endif

int post_task_from_c(int thread_id, cef_task_t* task);

#ifdef __cplusplus
}
#endif

#endif
