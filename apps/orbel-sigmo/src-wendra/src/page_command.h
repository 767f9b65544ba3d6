// The application's one page command, "gui_session", through which the page asks for the
// session token itself (the bootstrap script runs only once and may miss a reloaded page).
#pragma once

#include "wendra/page_command.h"

namespace orbel_sigmo {

// Installed as the framework's page-command handler. Answers "gui_session" (exactly that name)
// with the token read afresh, as a JSON string, and returns true; leaves every other call
// unanswered for the framework and returns false. Keeps no state: the framework may call it on
// several command workers at once.
bool page_command_handler(wendra::InvokeCall& call);

} // namespace orbel_sigmo
