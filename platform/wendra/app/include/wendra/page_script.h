// The framework's page interface, the script that defines `window.__WENDRA__` (its source is
// js/wendra_page.js, embedded at build time).
#pragma once

#include <string_view>

namespace wendra {

// The script's text; lives for the whole run.
std::string_view page_script();

} // namespace wendra
