// Objects test control watches: every method call, add_ref and release on one is kept in its
// own list, so a slot-level test can see what a runtime slot did with a stand-alone object.
// Any thread; one mutex guards the lists and nothing is called out under it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cef_engine {

void watch_object(const void* api);
// Adds "<method> <arguments>" to a watched object's list; nothing for any other object.
void note_object_call(const void* api, std::string_view method, std::string_view arguments = {});
// None for an object that is not watched.
std::optional<std::vector<std::string>> watched_calls(const void* api);
void reset_watches();

} // namespace cef_engine
