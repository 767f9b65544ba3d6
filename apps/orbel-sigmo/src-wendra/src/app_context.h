// The application's compiled-in configuration.
#pragma once

#include "wendra/context.h"

namespace orbel_sigmo {

// The complete `Context`: settings, package, window "main", the embedded front end, the page
// script, the default window icon and the command permissions. Reads nothing and changes
// nothing, so every call yields an equal value; any thread.
wendra::Context build_app_context();

// The 88 framework commands granted to the application's own pages in window "main".
wendra::PermissionTable command_permissions();

// The 16 x 16 RGBA icon of every window that sets none: an orange-red rounded square with a
// light emblem. Its pixels are compiled in and live for the whole run.
wendra::Icon default_window_icon();

} // namespace orbel_sigmo
