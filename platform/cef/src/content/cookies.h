// The process's one cookie store and its manager object. Any thread; the store has its own
// lock, never held across a visitor call.
#pragma once

#include "cef_sim/content_control.h"

#include <vector>

namespace cef_engine {

std::vector<cef_sim::CookieInfo> cookie_infos();
// cef_shutdown: the manager object goes (the store stays for the process).
void release_cookie_manager();
void reset_cookies();

} // namespace cef_engine
