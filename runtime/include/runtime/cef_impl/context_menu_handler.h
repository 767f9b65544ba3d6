// The context-menu handler of one browser (`ContextMenuHandler`, a `cef_context_menu_handler_t`):
// unless developer tools are allowed, the last entry of every context menu (the engine's Inspect)
// is removed; the engine shows and runs the menus itself. UI thread; the payload is fixed when
// built.
#pragma once

#include "cef_api/cef_api.h"

namespace runtime {

cef_context_menu_handler_t* make_context_menu_handler(bool developer_tools_allowed);

} // namespace runtime
