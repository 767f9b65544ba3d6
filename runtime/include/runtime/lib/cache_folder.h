// The engine's cache folder, which holds the browser profile and the engine's single-instance
// lock. Main thread, at start-up.
#pragma once

#include <filesystem>
#include <string_view>

namespace runtime {

// "<local application data>/<app_identifier>/cef", made where missing. When the local
// application data folder cannot be had, the same under the temporary folder, in a folder
// "<temporary folder>/<app_identifier>" that is the user's own and closed to others (made so, or
// closed when the user's own), as its "cef" is, and whose "cef" holds only files and folders of
// the user's own. A fallback folder or "cef" that another user owns, that leads elsewhere, or
// that cannot be made, or an entry of "cef" that is a link or another user's, ends the start
// with a fatal error.
std::filesystem::path cache_folder(std::string_view app_identifier);

} // namespace runtime
