/* Compiled as C11 by the cef_headers_c test: the whole API, and its size assertions. */
#include "cef_api/cef_api.h"

CEF_STATIC_ASSERT(sizeof(cef_task_t) == 48, "cef_task_t");
CEF_STATIC_ASSERT(sizeof(cef_client_t) == 192, "cef_client_t");
CEF_STATIC_ASSERT(sizeof(cef_life_span_handler_t) == 88, "cef_life_span_handler_t");
CEF_STATIC_ASSERT(sizeof(cef_view_delegate_t) == 128, "cef_view_delegate_t");
CEF_STATIC_ASSERT(sizeof(cef_window_delegate_t) == 312, "cef_window_delegate_t");
CEF_STATIC_ASSERT(sizeof(cef_scheme_handler_factory_t) == 48, "cef_scheme_handler_factory_t");
CEF_STATIC_ASSERT(sizeof(cef_resource_handler_t) == 96, "cef_resource_handler_t");
CEF_STATIC_ASSERT(sizeof(cef_dev_tools_message_observer_t) == 80,
                  "cef_dev_tools_message_observer_t");
CEF_STATIC_ASSERT(sizeof(cef_cookie_visitor_t) == 48, "cef_cookie_visitor_t");

/* A derived engine structure starts with its base. */
CEF_STATIC_ASSERT(offsetof(cef_window_t, base) == 0, "cef_window_t starts with cef_panel_t");
CEF_STATIC_ASSERT(offsetof(cef_panel_t, base) == 0, "cef_panel_t starts with cef_view_t");

int main(void) {
  cef_string_t text = {0};
  cef_string_utf16_clear(&text);
  return 0;
}
