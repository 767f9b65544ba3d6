/* The engine's whole C API: the one header the runtime includes. */
#ifndef CEF_API_CEF_API_H
#define CEF_API_CEF_API_H

#include "cef_api/base.h"
#include "cef_api/browser.h"
#include "cef_api/content.h"
#include "cef_api/cookies.h"
#include "cef_api/devtools.h"
#include "cef_api/process.h"
#include "cef_api/tasks.h"
#include "cef_api/views.h"

#endif /* CEF_API_CEF_API_H */
